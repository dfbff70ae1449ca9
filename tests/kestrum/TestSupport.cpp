// The shared input codes and the per-test PostgreSQL databases.
#include "TestSupport.h"

#include <atomic>
#include <cstdlib>
#include <fstream>

#include "kestrum/database/Database.h"
#include "kestrum/settings/HostPaths.h"
#include "kestrum/settings/Settings.h"
#include "kestrum/system/Process.h"

namespace kestrum::test {

std::shared_ptr<const InputCodes> Codes() {
    // Loading happens on the first call, and later callers share the same codes. If it throws,
    // nothing is kept and the next call tries again.
    static const std::shared_ptr<const InputCodes> codes = [] {
        const Settings defaults = DefaultSettings(HostPaths::FromEnvironment());
        return InputCodes::Load(defaults.pinyinDictionary, defaults.wubiDictionary);
    }();
    return codes;
}

std::string PgAdminConnection() {
    // A missing file is no error here: getline fails and the text stays empty.
    std::ifstream in(std::filesystem::path(KESTRUM_PG_STATE_DIR) / "connection");
    std::string connection;
    std::getline(in, connection);
    return connection;
}

PgTestDatabase::PgTestDatabase(const std::string& admin) : admin_(admin) {
    static std::atomic<int> counter{0};
    // The process id keeps test programs that run side by side apart, the counter the databases
    // within one program.
    name_ = "kestrum_test_" + std::to_string(system::ProcessId()) + "_" + std::to_string(counter++);
    OpenPostgresDatabase(admin_)->Execute("CREATE DATABASE " + name_);
}

PgTestDatabase::~PgTestDatabase() {
    try {
        // FORCE ends sessions still connected to the database, which would otherwise make the drop
        // fail. Nothing may leave the destructor, so errors end in the catch.
        OpenPostgresDatabase(admin_)->Execute("DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)");
    } catch (...) {
        // The server goes away with the test run in any case.
    }
}

}  // namespace kestrum::test
