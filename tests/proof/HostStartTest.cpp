// What the real host loads to start: the PostgreSQL client library only when its database is
// a PostgreSQL server, so that a host over SQLite starts without it.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/kestrum/TestSupport.h"
#include "tests/proof/ProofRig.h"
#include "tests/proof/ScreenClient.h"

namespace proof {
namespace {

using nlohmann::json;

bool MapsLibpq(ChildProcess& process) {
    std::ifstream maps("/proc/" + std::to_string(process.Pid()) + "/maps");
    std::ostringstream text;
    text << maps.rdbuf();
    if (text.str().empty()) throw std::runtime_error("cannot read the host's memory map");
    return text.str().find("/libpq.so") != std::string::npos;
}

TEST(HostStart, LoadsLibpqOnlyForAPostgresDatabase) {
    ScratchDir dir("pelmora-host-start");
    {
        ScreenHost host(KESTRUM_HOST_PATH, dir / "kestrum.db");
        EXPECT_FALSE(MapsLibpq(host.Process()));
        // Nor does the window, whose data objects open connections of their own.
        ScreenClient client(host);
        const Reply opened = client.Post("/api/open", json{{"entry", 0}, {"since", -1}});
        ASSERT_EQ(opened.status, 200) << opened.body;
        EXPECT_FALSE(MapsLibpq(host.Process()));
    }
    const std::string admin = kestrum::test::PgAdminConnection();
    if (admin.empty()) GTEST_SKIP() << "no PostgreSQL test server is running";
    kestrum::test::PgTestDatabase pg(admin);
    ScreenHost host(KESTRUM_HOST_PATH, pg.Connection());
    EXPECT_TRUE(MapsLibpq(host.Process()));
    ScreenClient client(host);
    const Reply opened = client.Post("/api/open", json{{"entry", 0}, {"since", -1}});
    EXPECT_EQ(opened.status, 200) << opened.body;
}

}  // namespace
}  // namespace proof
