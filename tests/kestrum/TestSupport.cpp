// Temporary folders, the shared input codes and the per-test PostgreSQL databases.
#include "TestSupport.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>

#include "kestrum/database/Database.h"
#include "kestrum/settings/HostPaths.h"
#include "kestrum/settings/Settings.h"

namespace kestrum::test {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kestrum-test.XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::shared_ptr<const InputCodes> Codes() {
    static const std::shared_ptr<const InputCodes> codes = [] {
        const Settings defaults = DefaultSettings(HostPaths::FromEnvironment());
        return InputCodes::Load(defaults.pinyinDictionary, defaults.wubiDictionary);
    }();
    return codes;
}

std::string PgAdminConnection() {
    std::ifstream in(std::filesystem::path(KESTRUM_PG_STATE_DIR) / "connection");
    std::string connection;
    std::getline(in, connection);
    return connection;
}

PgTestDatabase::PgTestDatabase(const std::string& admin) : admin_(admin) {
    static std::atomic<int> counter{0};
    name_ = "kestrum_test_" + std::to_string(getpid()) + "_" + std::to_string(counter++);
    OpenPostgresDatabase(admin_)->Execute("CREATE DATABASE " + name_);
}

PgTestDatabase::~PgTestDatabase() {
    try {
        OpenPostgresDatabase(admin_)->Execute("DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)");
    } catch (...) {
        // The server goes away with the test run in any case.
    }
}

}  // namespace kestrum::test
