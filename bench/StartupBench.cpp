// Start-up: CreateModule until the window has listed its rows, against the raw fetches of the
// same rows (lean, read either way, and copying); the floor is the faster lean fetch of the run.
// Warm, in this process, at 100 to 1,000,000 relations; as a first open, each turn a fresh
// child process with a cold heap; and over PostgreSQL, against libpq fetching the same rows.
#include <libpq-fe.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>

#include "bench/BenchRig.h"
#include "platform/ui/TForm.h"

namespace bench {
namespace {

using proof::HostRig;
using proof::WindowUser;

// The window's start-up on the host in this process: the seconds until CreateModule returns.
double WindowStartup(HostRig& host, int n, Clock::time_point start) {
    plat::TForm* window = host.Modules().CreateModuleWindow(host.Module());
    const double seconds = SecondsSince(start);
    WindowUser user(window);
    // The check runs after the clock is read, so it costs the window nothing. Both halves must
    // hold: n rows in the list and a code shown in the fields. The window is closed before the
    // throw, so a failed check does not leave it open in the host.
    const bool listed = user.RowCount() == n && !user.Fields().code.empty();
    host.Close(window);
    if (!listed) throw std::runtime_error("the window did not list its rows");
    return seconds;
}

// RawDb is constructed after the start the caller took, so opening the database counts in the
// seconds. Leaving the scope does not, since the clock is read first.
double LeanStartup(const std::string& db, int n, LeanRead read, Clock::time_point start) {
    RawDb raw(db);
    uint64_t checksum = 0;
    const int rows = LeanFetch(raw.db, &checksum, read);
    const double seconds = SecondsSince(start);
    // Uses the checksum as far as the compiler can tell, so that it cannot drop the reads that
    // produced it.
    benchmark::DoNotOptimize(checksum);
    if (rows != n) throw std::runtime_error("wrong row count");
    return seconds;
}

double CopyingStartup(const std::string& db, int n, Clock::time_point start) {
    RawDb raw(db);
    // The copies are still alive when the clock is read below, so making them is timed and freeing
    // them is not.
    const CopiedRows rows = CopyingFetch(raw.db);
    const double seconds = SecondsSince(start);
    if (rows.Rows() != n) throw std::runtime_error("wrong row count");
    return seconds;
}

// Runs the turns, turning a failure of a side into the benchmark's error.
void Run(benchmark::State& state, const Turns& turns) {
    try {
        TimeInTurns(state, turns);
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
    }
}

// ---- Warm

void BM_StartupWarm(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const std::string& db = DatabaseOf(n);
    // One host serves all the turns and is built before them, so the window side is not charged
    // for it. The raw sides open their RawDb anew in each turn.
    HostRig host(proof::HostSettings(db), std::make_shared<proof::RecordingPresentation>());
    Turns turns;
    turns.names = {"window", "lean_text", "lean_value", "copying"};
    // Positions in the names above, counted from 0: 1 is lean_text and 2 is lean_value. Reordering
    // the names or the sides means changing these too.
    turns.floors = {1, 2};
    turns.sides = {
        [&](Clock::time_point start) { return WindowStartup(host, n, start); },
        [&](Clock::time_point start) { return LeanStartup(db, n, LeanRead::ColumnText, start); },
        [&](Clock::time_point start) { return LeanStartup(db, n, LeanRead::ValueText, start); },
        [&](Clock::time_point start) { return CopyingStartup(db, n, start); }};
    Run(state, turns);
}
// Initialised at namespace scope, so the registration happens without a call from anywhere. The
// size given here is what the benchmark reads back through state.range(0).
const bool warm[] = {RegisterTurns("BM_StartupWarm", BM_StartupWarm, 100, 61),
                     RegisterTurns("BM_StartupWarm", BM_StartupWarm, 10000, 31),
                     RegisterTurns("BM_StartupWarm", BM_StartupWarm, 100000, 21),
                     RegisterTurns("BM_StartupWarm", BM_StartupWarm, 1000000, 7)};

// ---- First open, each turn in a child process of its own

const bool childWindow =
    RegisterChild("first-open-window", [](const std::vector<std::string>& args) {
        // The arguments arrive as text in the order the parent lists them: the database, then the
        // number of relations. A missing one makes at() throw.
        const std::string& db = args.at(0);
        const int n = std::stoi(args.at(1));
        HostRig host(proof::HostSettings(db), std::make_shared<proof::RecordingPresentation>());
        // The clock starts here, after the host is built, so the child times the window alone and
        // not the set-up of the host.
        return WindowStartup(host, n, Clock::now());
    });
// The third argument names the lean read: "text" or "value".
const bool childLean = RegisterChild("first-open-lean", [](const std::vector<std::string>& args) {
    // The start is taken before LeanStartup opens the database, so the open is part of the child's
    // seconds.
    return LeanStartup(args.at(0), std::stoi(args.at(1)), LeanReadNamed(args.at(2)), Clock::now());
});
const bool childCopying =
    RegisterChild("first-open-copying", [](const std::vector<std::string>& args) {
        return CopyingStartup(args.at(0), std::stoi(args.at(1)), Clock::now());
    });

void BM_StartupFirstOpen(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    // DatabaseOf is called here in the parent, ahead of the turns, and the children get its result
    // as an argument.
    const std::vector<std::string> args{DatabaseOf(n), std::to_string(n)};
    std::vector<std::string> text = args, value = args;
    // NameOf writes the word that LeanReadNamed turns back into the enum value in the child, so
    // the two must agree.
    text.push_back(NameOf(LeanRead::ColumnText));
    value.push_back(NameOf(LeanRead::ValueText));
    Turns turns;
    turns.names = {"window", "lean_text", "lean_value", "copying"};
    turns.floors = {1, 2};
    turns.evict = false;  // a fresh process: its heap is cold, the file in the page cache
    // The start passed in is ignored: each child takes its own, which keeps the launch of the
    // process out of the seconds it measures.
    turns.sides = {[&](Clock::time_point) { return RunChild("first-open-window", args); },
                   [&](Clock::time_point) { return RunChild("first-open-lean", text); },
                   [&](Clock::time_point) { return RunChild("first-open-lean", value); },
                   [&](Clock::time_point) { return RunChild("first-open-copying", args); }};
    Run(state, turns);
}
const bool firstOpen[] = {RegisterTurns("BM_StartupFirstOpen", BM_StartupFirstOpen, 100000, 25),
                          RegisterTurns("BM_StartupFirstOpen", BM_StartupFirstOpen, 1000000, 9)};

// ---- PostgreSQL

// The test suite's throw-away server (scripts/pg-test-server), started on first use and
// stopped at the end of the run, with a database of 100,000 relations.
class PgServer {
  public:
    PgServer() : state_(Scratch() / "pg") {
        Script("start");
        std::ifstream in(state_ + "/connection");
        std::getline(in, connection_);
        // A file that cannot be opened and an empty first line both end here, because getline then
        // leaves the string empty.
        if (connection_.empty())
            throw std::runtime_error("the PostgreSQL test server did not start");
    }
    ~PgServer() { Script("stop"); }
    const std::string& Connection() const { return connection_; }

  private:
    void Script(const char* command) {
        // For "start" the line is the script's path, then start, then the quoted state directory.
        // The quotes keep a path with spaces as one argument; only standard output is discarded,
        // so the script's error messages still show.
        const std::string line = std::string(PELMORA_SOURCE_DIR "/scripts/pg-test-server ") +
                                 command + " '" + state_ + "' >/dev/null";
        // A failing "stop" is ignored on purpose of the call's place: it comes from the
        // destructor, where an exception would end the program.
        if (std::system(line.c_str()) != 0 && std::string(command) == "start") {
            throw std::runtime_error("scripts/pg-test-server start failed");
        }
    }
    std::string state_;
    std::string connection_;
};

// Owns one libpq connection from construction to destruction. Copying is deleted because two
// owners would both finish the same connection.
class PgConnection {
  public:
    explicit PgConnection(const std::string& connection) : conn_(PQconnectdb(connection.c_str())) {
        if (PQstatus(conn_) != CONNECTION_OK) {
            // PQconnectdb hands back an object even when it fails, and it has to be finished. The
            // destructor does not run when the constructor throws, so that happens here, after the
            // message is copied out of the connection's memory.
            const std::string why = PQerrorMessage(conn_);
            PQfinish(conn_);
            throw std::runtime_error("cannot connect: " + why);
        }
    }
    ~PgConnection() { PQfinish(conn_); }
    PgConnection(const PgConnection&) = delete;
    PgConnection& operator=(const PgConnection&) = delete;
    void Exec(const std::string& sql) {
        PGresult* result = PQexec(conn_, sql.c_str());
        // A statement without rows reports COMMAND_OK, a query TUPLES_OK; either is success.
        const bool ok =
            PQresultStatus(result) == PGRES_COMMAND_OK || PQresultStatus(result) == PGRES_TUPLES_OK;
        // The result is freed before the throw. The message read afterwards belongs to the
        // connection, so it is still there.
        PQclear(result);
        if (!ok) throw std::runtime_error(PQerrorMessage(conn_));
    }
    // PgFetch passes this to libpq directly; it must not finish it, as the destructor does.
    PGconn* conn_;
};

// The same relations as FillRelations makes, generated by the server.
void FillPg(const std::string& connection, int n) {
    // Must come first: the statements below take the table p_qsgx for granted.
    proof::SetUpHostDatabase(proof::HostSettings(connection));
    PgConnection pg(connection);
    // Delete and insert form one transaction. If the insert fails, the exception closes the
    // connection and the server rolls back to the old rows.
    pg.Exec("begin");
    pg.Exec("delete from p_qsgx");
    // PostgreSQL arrays count from 1, hence the + 1. For i = 1 the code is 000001 and the name is
    // element 2 with 1 appended; for i = 8 it is element 1 with 8 appended. lpad also cuts longer
    // text to six characters, so codes are distinct up to i = 999999.
    pg.Exec(
        "insert into p_qsgx select lpad(i::text, 6, '0'), "
        "(array['外孙女婿','曾祖父母','配偶','长女','堂兄弟','表姐妹','其他亲属','养子或继子'])"
        "[i % 8 + 1] || i, 'WSNX', 'QBVW' from generate_series(1, " +
        std::to_string(n) + ") as i");
    pg.Exec("commit");
    // Has to follow the commit, since PostgreSQL refuses vacuum inside a transaction block. It
    // also refreshes the planner's statistics after the bulk insert.
    pg.Exec("vacuum analyze p_qsgx");
}

// libpq fetching the list's rows: the connection, the query, and every value read (lean) or
// copied out (copying).
double PgFetch(const std::string& connection, int n, bool copy, Clock::time_point start) {
    // Connecting falls inside the timed span, because the caller's start was taken before it.
    PgConnection pg(connection);
    PGresult* result = PQexec(pg.conn_, kListQuery);
    if (PQresultStatus(result) != PGRES_TUPLES_OK) {
        PQclear(result);
        throw std::runtime_error(PQerrorMessage(pg.conn_));
    }
    const int rows = PQntuples(result);
    uint64_t checksum = 0;
    std::vector<std::string> values;
    // Room for four values a row is reserved at once, so the copying side does not pay for
    // regrowing the vector.
    if (copy) values.reserve(static_cast<size_t>(rows) * 4);
    for (int row = 0; row < rows; ++row) {
        for (int i = 0; i < 4; ++i) {
            // Points into the result's own memory, so the result must not be cleared before the
            // loops are done.
            const char* text = PQgetvalue(result, row, i);
            const int bytes = PQgetlength(result, row, i);
            if (copy) {
                values.emplace_back(text, static_cast<size_t>(bytes));
                continue;
            }
            // An empty value and an SQL null both have length 0, and then there is no last byte to
            // read. For "000001" the sum grows by 48 + 49 here and by 6 below, 103 in all.
            if (bytes > 0)
                checksum += static_cast<unsigned char>(text[0]) +
                            static_cast<unsigned char>(text[bytes - 1]);
            checksum += static_cast<uint64_t>(bytes);
        }
    }
    const double seconds = SecondsSince(start);
    // Both sinks are needed: the lean read leaves its work in the checksum, the copying one in the
    // vector, and the other stays empty.
    benchmark::DoNotOptimize(checksum);
    benchmark::DoNotOptimize(values.data());
    // Freed after the clock is read, and before the row check, so that a throw there does not leak
    // it.
    PQclear(result);
    if (rows != n) throw std::runtime_error("wrong row count");
    return seconds;
}

// The server and its database, made once per run.
const std::string& PgConnectionOf(int n) {
    // Function statics: the server starts when a PostgreSQL benchmark first asks for it and is
    // stopped when the program's statics are destroyed.
    static std::unique_ptr<PgServer> server;
    static std::map<int, bool> filled;
    if (!server) server = std::make_unique<PgServer>();
    if (!filled[n]) {
        FillPg(server->Connection(), n);
        // Set after FillPg returns, so a fill that threw is tried again on the next call. Each
        // size fills the same table, so a run has to keep to one n; both benchmarks below use
        // 100,000.
        filled[n] = true;
    }
    return server->Connection();
}

void BM_PgStartup(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    // Declared outside the try block because the sides below capture it by reference.
    std::string connection;
    try {
        connection = PgConnectionOf(n);
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
        // Once the run is marked as failed, this loop makes no iterations.
        for (auto _ : state) {
        }
        return;
    }
    // Built after the table is filled and outside the turns, so neither is part of the window's
    // seconds.
    HostRig host(proof::HostSettings(connection), std::make_shared<proof::RecordingPresentation>());
    Turns turns;
    turns.names = {"window", "lean", "copying"};
    turns.sides = {[&](Clock::time_point start) { return WindowStartup(host, n, start); },
                   [&](Clock::time_point start) { return PgFetch(connection, n, false, start); },
                   [&](Clock::time_point start) { return PgFetch(connection, n, true, start); }};
    Run(state, turns);
}
const bool pg = RegisterTurns("BM_PgStartup", BM_PgStartup, 100000, 25);

const bool childPgWindow =
    RegisterChild("pg-first-open-window", [](const std::vector<std::string>& args) {
        // The child connects to the server the parent started, which keeps running while the
        // parent lives.
        HostRig host(proof::HostSettings(args.at(0)),
                     std::make_shared<proof::RecordingPresentation>());
        return WindowStartup(host, std::stoi(args.at(1)), Clock::now());
    });
const bool childPgLean =
    RegisterChild("pg-first-open-lean", [](const std::vector<std::string>& args) {
        // False selects the lean read, which takes its checksum from the values in place.
        return PgFetch(args.at(0), std::stoi(args.at(1)), false, Clock::now());
    });

// The same as a first open, each turn a child process of its own.
void BM_PgStartupFirstOpen(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    std::vector<std::string> args;
    try {
        // This may start and fill the server, and it does so before any turn begins.
        args = {PgConnectionOf(n), std::to_string(n)};
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
        for (auto _ : state) {
        }
        return;
    }
    Turns turns;
    turns.names = {"window", "lean"};
    turns.evict = false;
    turns.sides = {[&](Clock::time_point) { return RunChild("pg-first-open-window", args); },
                   [&](Clock::time_point) { return RunChild("pg-first-open-lean", args); }};
    Run(state, turns);
}
const bool pgFirstOpen = RegisterTurns("BM_PgStartupFirstOpen", BM_PgStartupFirstOpen, 100000, 25);

// The strings tie each entry to a run and one of its counters: the benchmark's name with its size,
// then a name such as window_ms or ratio_copying, built on a side's name. Renaming a benchmark or
// a side means changing them here as well. Notes carry 0 where figures carry a target.
const bool figures[] = {
    RegisterFigure({"startup-first-open-100k",
                    "start-up 100,000, first open, window / faster lean fetch",
                    "BM_StartupFirstOpen/100000", "ratio", 1.5, "x", "1.49x"}),
    RegisterFigure({"startup-first-open-1m",
                    "start-up 1,000,000, first open, window / faster lean fetch",
                    "BM_StartupFirstOpen/1000000", "ratio", 1.5, "x", "1.75x"}),
    RegisterFigure({"pg-startup-100k",
                    "start-up 100,000 over PostgreSQL, window / lean libpq fetch",
                    "BM_PgStartup/100000", "ratio", 1.2, "x", "1.13x"}),
    RegisterNote({"", "start-up 100,000 over PostgreSQL, first open, window / lean libpq fetch",
                  "BM_PgStartupFirstOpen/100000", "ratio", 0, "x", ""}),
    RegisterNote({"", "start-up 100,000, first open, window / lean fetch by column text",
                  "BM_StartupFirstOpen/100000", "ratio_lean_text", 0, "x", ""}),
    RegisterNote({"", "start-up 100,000, first open, window / lean fetch by column value",
                  "BM_StartupFirstOpen/100000", "ratio_lean_value", 0, "x", ""}),
    RegisterNote({"", "start-up 1,000,000, first open, window / lean fetch by column text",
                  "BM_StartupFirstOpen/1000000", "ratio_lean_text", 0, "x", ""}),
    RegisterNote({"", "start-up 1,000,000, first open, window / lean fetch by column value",
                  "BM_StartupFirstOpen/1000000", "ratio_lean_value", 0, "x", ""}),
    RegisterNote({"", "start-up 100,000, first open, window / copying fetch",
                  "BM_StartupFirstOpen/100000", "ratio_copying", 0, "x", ""}),
    RegisterNote({"", "start-up 1,000,000, first open, window / copying fetch",
                  "BM_StartupFirstOpen/1000000", "ratio_copying", 0, "x", ""}),
    RegisterNote({"", "start-up 100,000, first open, window", "BM_StartupFirstOpen/100000",
                  "window_ms", 0, "ms", ""}),
    RegisterNote({"", "start-up 1,000,000, first open, window", "BM_StartupFirstOpen/1000000",
                  "window_ms", 0, "ms", ""}),
    RegisterNote({"", "start-up 100, warm, window / faster lean fetch", "BM_StartupWarm/100",
                  "ratio", 0, "x", ""}),
    RegisterNote({"", "start-up 10,000, warm, window / faster lean fetch", "BM_StartupWarm/10000",
                  "ratio", 0, "x", ""}),
    RegisterNote({"", "start-up 100,000, warm, window / faster lean fetch", "BM_StartupWarm/100000",
                  "ratio", 0, "x", ""}),
    RegisterNote({"", "start-up 100,000, warm, window / copying fetch", "BM_StartupWarm/100000",
                  "ratio_copying", 0, "x", ""}),
    RegisterNote({"", "start-up 1,000,000, warm, window / faster lean fetch",
                  "BM_StartupWarm/1000000", "ratio", 0, "x", ""}),
    RegisterNote({"", "start-up 1,000,000, warm, window / copying fetch", "BM_StartupWarm/1000000",
                  "ratio_copying", 0, "x", ""}),
    RegisterNote({"", "start-up 100,000 over PostgreSQL, window / copying libpq fetch",
                  "BM_PgStartup/100000", "ratio_copying", 0, "x", ""}),
};

}  // namespace
}  // namespace bench
