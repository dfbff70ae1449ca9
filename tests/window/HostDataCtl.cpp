// The host's real DataCtl over an SQLite file, for the window tests.
#include "kestrum/automation/DataCtl.h"
#include "tests/window/WindowFixture.h"

plat::DispatchPtr MakeHostDataCtl(const std::string& path) {
    return plat::DispatchPtr(
        new kestrum::DataCtl(kestrum::OpenSqliteDatabase(path, 5000, kestrum::OpenMode::Existing)));
}
