// A value quoted into an SQL literal (QuotedStr, as the window's save quotes every value)
// on its whole way to the database: the statement built from it runs through the toolkit's
// ExecuteCommand and the host's real DataCtl over an SQLite file, and the value is read back
// through OpenQuery into a client dataset.
// Property: for any bytes, either the statement runs and the value reads back byte for byte,
// or the value is refused before the statement runs (bytes that are not GB2312, or a NUL,
// which the host refuses) and the stored value stays as it was. A literal that breaks its
// statement, or a value that comes back changed, is a finding.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "kestrum/automation/DataCtl.h"
#include "platform/Exceptions.h"
#include "platform/automation/OleRegistry.h"
#include "platform/dataset/TClientDataSet.h"
#include "platform/text/CodePage.h"
#include "toolkit/DataAccess.h"
#include "toolkit/SqlText.h"

namespace {

void Require(bool holds, const char* what, const std::string& detail = {}) {
    if (holds) return;
    std::fprintf(stderr, "property broken: %s %s\n", what, detail.c_str());
    std::abort();
}

struct Database {
    Database() {
        folder = std::filesystem::temp_directory_path() /
                 ("pelmora-fuzz-sql-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        path = (folder / "kestrum.db").string();
        std::filesystem::remove(path);
        auto setup = kestrum::OpenSqliteDatabase(path, 1000, kestrum::OpenMode::CreateIfMissing);
        setup->Execute(
            "create table p_qsgx (relationcode varchar(6) primary key, "
            "relationname varchar(40), spell varchar(5), fivestrokes varchar(5))");
        setup->Execute("insert into p_qsgx values ('1', 'start', 'S', 'S')");
        // Each command opens a connection of its own, as the host's objects do; durability
        // is not the point here, so commits are not synced.
        plat::RegisterOleClass(kestrum::kDataCtlProgId, [this]() -> plat::DispatchPtr {
            auto connection = kestrum::OpenSqliteDatabase(path, 1000, kestrum::OpenMode::Existing);
            connection->Execute("PRAGMA synchronous = OFF");
            return new kestrum::DataCtl(std::move(connection));
        });
        queries = plat::CreateOleObject(kestrum::kDataCtlProgId);
    }
    ~Database() {
        queries = plat::Variant();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    std::string Stored() {
        pelmora::OpenQuery(queries, dataSet,
                           "select relationname from p_qsgx where relationcode = '1'");
        Require(dataSet.RecordCount() == 1, "the row is there");
        return dataSet.Fields(0).AsString();
    }

    std::filesystem::path folder;
    std::string path;
    plat::Variant queries;
    plat::TClientDataSet dataSet{nullptr};
    std::string last = "start";
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Database db;
    const std::string value(reinterpret_cast<const char*>(data), size);
    const std::string sql = "update p_qsgx set relationname = " + pelmora::QuotedStr(value) +
                            " where relationcode = '1'";
    bool refused = false;
    try {
        pelmora::ExecuteCommand(sql);
    } catch (const plat::EConvertError&) {
        Require(!plat::IsValidAnsi(value), "only text that is not GB2312 fails to convert");
        refused = true;
    } catch (const plat::EOleException& e) {
        const std::string message = e.what();
        Require(value.find('\0') != std::string::npos &&
                    message.find("NUL character") != std::string::npos,
                "the host refused a statement built from a GB2312 value:", message);
        refused = true;
    }
    const std::string stored = db.Stored();
    if (refused) {
        Require(stored == db.last, "a refused value changed nothing");
        return 0;
    }
    Require(plat::IsValidAnsi(value), "only GB2312 text reaches the database");
    Require(stored == value, "the value reads back byte for byte");
    db.last = stored;
    return 0;
}
