// Host start: kestrum-host from its exec until its screen serves (it has printed its address
// and the address's token is exchanged for a tab secret), in turns with the sqlite3
// command-line tool opening the same database and counting its rows.
#include "bench/BenchRig.h"
#include "tests/proof/ScreenClient.h"

namespace bench {
namespace {

constexpr int kRows = 100000;

double HostStart(const std::string& db, Clock::time_point start) {
    proof::ScreenHost host(KESTRUM_HOST_PATH, db);
    proof::ScreenClient client(host);
    return SecondsSince(start);
}

double Sqlite3Count(const std::string& db, Clock::time_point start) {
    proof::ChildProcess tool({"/usr/bin/sqlite3", db, "select count(*) from p_qsgx"});
    std::string line;
    const bool answered = tool.ReadLine(line, 60000);
    const int status = tool.Wait();
    const double seconds = SecondsSince(start);
    if (!answered || status != 0 || line != std::to_string(kRows)) {
        throw std::runtime_error("sqlite3 did not count the rows");
    }
    return seconds;
}

void BM_HostStart(benchmark::State& state) {
    const std::string& db = DatabaseOf(kRows);
    Turns turns;
    turns.names = {"host", "sqlite3"};
    turns.sides = {[&](Clock::time_point start) { return HostStart(db, start); },
                   [&](Clock::time_point start) { return Sqlite3Count(db, start); }};
    try {
        TimeInTurns(state, turns);
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
    }
}
const bool registered = RegisterTurns("BM_HostStart", BM_HostStart, kRows, 41);

const bool figures[] = {
    RegisterFigure({"host-start-over-sqlite3",
                    "host start until it serves / sqlite3 counting the rows", "BM_HostStart/100000",
                    "ratio", 2.0, "x", "1.80x"}),
    RegisterNote({"", "host start until it serves", "BM_HostStart/100000", "host_ms", 0, "ms", ""}),
    RegisterNote(
        {"", "sqlite3 counting the rows", "BM_HostStart/100000", "sqlite3_ms", 0, "ms", ""}),
};

}  // namespace
}  // namespace bench
