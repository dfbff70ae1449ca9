// The shared state of the host's automation objects, and the rights the database allows.
#include "kestrum/automation/HostContext.h"

#include <cassert>
#include <charconv>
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

// Whether an item of the list names the code: as a number, as the module reads it ("01" is 1).
bool Names(std::string_view item, int code) {
    int value = 0;
    const auto [end, error] = std::from_chars(item.data(), item.data() + item.size(), value);
    return error == std::errc() && end == item.data() + item.size() && value == code;
}

}  // namespace

std::string WithoutRight(const std::string& rights, int code) {
    std::string kept;
    ForEachRight(rights, [&](std::string_view item) {
        if (Names(item, code)) return;
        if (!kept.empty()) kept += "&&";
        kept += item;
    });
    return kept;
}

bool HoldsRight(const std::string& rights, int code) {
    bool held = false;
    ForEachRight(rights, [&](std::string_view item) { held = held || Names(item, code); });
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
    return DatabaseSettings{settings_.database, settings_.busyTimeoutMs, settings_.graceMs};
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
        const bool may =
            BackendOf(database.connection) == Backend::Sqlite
                ? SqliteFileWritable(database.connection)
                : LoginMayUpdateRelations(*OpenDatabase(database), database.connection);
        mayModify_ = may;
        askedAt_ = now;
        return may;
    } catch (const DatabaseError&) {
        mayModify_.reset();
        return false;
    }
}

}  // namespace kestrum
