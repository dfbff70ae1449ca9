// The shared state of the host's automation objects, and the rights the database allows.
#include "kestrum/automation/HostContext.h"

#include <cassert>
#include <string_view>

#include "kestrum/database/ConnectionString.h"
#include "kestrum/database/RelationTable.h"

namespace kestrum {

namespace {

// Calls visit with each code of a rights list ("1&&5"), as text.
template <typename Visit>
void ForEachRight(std::string_view rights, Visit visit) {
    while (!rights.empty()) {
        const size_t end = rights.find("&&");
        visit(rights.substr(0, end));
        if (end == std::string_view::npos) return;
        rights.remove_prefix(end + 2);
    }
}

}  // namespace

std::string WithoutRight(const std::string& rights, int code) {
    const std::string name = std::to_string(code);
    std::string kept;
    ForEachRight(rights, [&](std::string_view item) {
        if (item == name) return;
        if (!kept.empty()) kept += "&&";
        kept += item;
    });
    return kept;
}

bool HoldsRight(const std::string& rights, int code) {
    const std::string name = std::to_string(code);
    bool held = false;
    ForEachRight(rights, [&](std::string_view item) { held = held || item == name; });
    return held;
}

HostContext::HostContext(Settings settings, std::shared_ptr<const InputCodes> codes,
                         std::shared_ptr<Presentation> presentation)
    : settings_(std::move(settings)), codes_(std::move(codes)) {
    assert(codes_ && "HostContext needs the input codes: load them with InputCodes::Load first");
    SetPresentation(std::move(presentation));
}

HostContext::~HostContext() = default;

void HostContext::SetSettings(Settings settings) {
    // Another database answers anew.
    if (settings.database != settings_.database) mayModify_.reset();
    settings_ = std::move(settings);
}

void HostContext::SetPresentation(std::shared_ptr<Presentation> presentation) {
    presentation_ = presentation ? std::move(presentation) : std::make_shared<StreamPresentation>();
}

DatabaseSettings HostContext::Database() const {
    return DatabaseSettings{settings_.database, settings_.busyTimeoutMs};
}

std::string HostContext::Rights() {
    const std::string& rights = settings_.rights;
    if (!HoldsRight(rights, kModifyRight) || LoginMayModify()) return rights;
    return WithoutRight(rights, kModifyRight);
}

bool HostContext::ModifyRefusedByDatabase() const {
    return HoldsRight(settings_.rights, kModifyRight) && mayModify_ == false;
}

bool HostContext::LoginMayModify() {
    const auto now = std::chrono::steady_clock::now();
    if (mayModify_ && now - askedAt_ < kRightsFresh) return *mayModify_;
    const DatabaseSettings database = Database();
    try {
        // An SQLite file is asked without opening it; a server over a connection of its own,
        // closed again, so that no idle connection is held for the question.
        const bool may = BackendOf(database.connection) == Backend::Sqlite
                             ? SqliteFileWritable(database.connection)
                             : LoginMayUpdateRelations(*OpenDatabase(database),
                                                       database.connection);
        mayModify_ = may;
        askedAt_ = now;
        return may;
    } catch (const DatabaseError&) {
        mayModify_.reset();
        return false;
    }
}

}  // namespace kestrum
