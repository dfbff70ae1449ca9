// Benchmarks of the relation window and its host, each measured beside the raw sqlite3 C API
// doing the same work in the same run, and a table of the ratios with their targets:
//   start-up     CreateModule until the first row is loaded, against a raw fetch of the
//                same rows as text; 100, 10,000 and 100,000 relations, timed in turns
//   save         a save round trip (update, commit, reload, relocate) at 10,000 relations,
//                against a raw update, commit and fetch, the two timed in turns
//   memory       peak resident growth per relation loaded, at 100,000 relations
//   codes        getpym plus getwbm of a seed name, as the window calls them
//   host start   kestrum-host from its start until it serves
//   slow clients a state request to a host that forty clients trickle a byte a second to,
//                against the same request to a quiet host, the two timed in turns
// bench/run builds this in Release and runs it. Figures are printed, never asserted.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "host/HostObjects.h"
#include "kestrum/database/RelationTable.h"
#include "platform/automation/Variant.h"
#include "platform/text/CodePage.h"
#include "platform/ui/TButton.h"
#include "platform/ui/TEdit.h"
#include "platform/ui/TForm.h"
#include "tests/proof/ProofRig.h"
#include "tests/kestrum/screen/RawSocket.h"
#include "tests/proof/ScreenClient.h"

namespace {

using proof::HostRig;
using proof::WindowUser;

// The window's own list query, byte for byte.
constexpr const char* kListQuery =
    "Select relationcode ,relationname,spell,fivestrokes From p_qsgx   order by relationcode ";

proof::ScratchDir& Scratch() {
    static proof::ScratchDir dir("pelmora-bench");
    return dir;
}

// A host database with n generated relations, made once per run.
const std::string& DatabaseOf(int n) {
    static std::map<int, std::string> made;
    auto it = made.find(n);
    if (it != made.end()) return it->second;
    const std::string path = Scratch() / ("relations-" + std::to_string(n) + ".db");
    proof::SetUpHostDatabase(proof::HostSettings(path));
    proof::FillRelations(path, n);
    return made.emplace(n, path).first->second;
}

// ---- Raw sqlite3

struct RawDb {
    explicit RawDb(const std::string& path) {
        // Opened as the host opens its connections: one thread at a time, without SQLite's
        // mutex, so that the raw side pays no locking the host does not pay.
        if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                            nullptr) != SQLITE_OK) {
            throw std::runtime_error("cannot open " + path);
        }
    }
    ~RawDb() { sqlite3_close(db); }
    void Exec(const char* sql) {
        if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
            throw std::runtime_error(sqlite3_errmsg(db));
        }
    }
    sqlite3* db = nullptr;
};

using TextRow = std::array<std::string, 4>;

// Every row of the list query, each value copied out as text.
std::vector<TextRow> RawFetch(sqlite3* db) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, kListQuery, -1, &statement, nullptr) != SQLITE_OK) {
        throw std::runtime_error(sqlite3_errmsg(db));
    }
    std::vector<TextRow> rows;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        TextRow& row = rows.emplace_back();
        for (int i = 0; i < 4; ++i) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, i));
            row[static_cast<size_t>(i)].assign(text ? text : "",
                                               static_cast<size_t>(sqlite3_column_bytes(statement, i)));
        }
    }
    sqlite3_finalize(statement);
    return rows;
}

// Writes over a buffer larger than the processor's caches, so that what runs next finds none
// of its data there, as a save does after the user has been typing.
void EvictCaches() {
    static std::vector<uint64_t> buffer(64 * 1024 * 1024 / sizeof(uint64_t));
    for (size_t i = 0; i < buffer.size(); i += 8) buffer[i] += i;
    benchmark::DoNotOptimize(buffer.data());
}

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Runs the window's work and the raw work in turns, each timed on its own within the same
// iteration, so that both meet the machine in the same state: its speed drifts by tens of
// percent within a run, more than the difference measured. The order changes every
// iteration, and each turn starts from caches that hold none of its data (the window's work
// alone is larger than them, so that only the raw side would otherwise start warm). Each side
// is called with the moment its turn started and returns the seconds of its timed part.
// prepare(windowFirst) runs untimed before the turns. The iteration's time is the window's;
// "ratio" is the window's time over the raw time, summed over the iterations.
template <class Prepare, class Window, class Raw>
void TimeInTurns(benchmark::State& state, Prepare prepare, Window window, Raw raw) {
    double windowSeconds = 0;
    double rawSeconds = 0;
    bool windowFirst = false;
    for (auto _ : state) {
        windowFirst = !windowFirst;
        prepare(windowFirst);
        double windowTime = 0;
        double rawTime = 0;
        for (int turn = 0; turn < 2; ++turn) {
            EvictCaches();
            const Clock::time_point start = Clock::now();
            if ((turn == 0) == windowFirst) {
                windowTime = window(start);
            } else {
                rawTime = raw(start);
            }
        }
        state.SetIterationTime(windowTime);
        windowSeconds += windowTime;
        rawSeconds += rawTime;
    }
    state.counters["raw_ms"] = benchmark::Counter(rawSeconds * 1e3, benchmark::Counter::kAvgIterations);
    state.counters["ratio"] = rawSeconds > 0 ? windowSeconds / rawSeconds : 0;
}

// ---- Start-up

void BM_WindowStartup(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    HostRig host(proof::HostSettings(DatabaseOf(n)), std::make_shared<proof::ShownLog>());
    for (auto _ : state) {
        plat::TForm* window = host.Modules().CreateWindow(host.Module());
        state.PauseTiming();
        WindowUser user(window);
        if (user.RowCount() != n || user.Fields().code.empty()) {
            state.SkipWithError("the window did not load its rows");
        }
        host.Close(window);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_WindowStartup)->Arg(100)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_RawFetch(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const std::string& path = DatabaseOf(n);
    for (auto _ : state) {
        RawDb db(path);
        std::vector<TextRow> rows = RawFetch(db.db);
        benchmark::DoNotOptimize(rows.data());
        if (static_cast<int>(rows.size()) != n) state.SkipWithError("wrong row count");
    }
}
BENCHMARK(BM_RawFetch)->Arg(100)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The window's start-up and the raw fetch in turns (TimeInTurns).
void BM_StartupPair(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const std::string& path = DatabaseOf(n);
    HostRig host(proof::HostSettings(path), std::make_shared<proof::ShownLog>());
    TimeInTurns(
        state, [](bool) {},
        [&](Clock::time_point start) {
            plat::TForm* window = host.Modules().CreateWindow(host.Module());
            const double seconds = SecondsSince(start);
            WindowUser user(window);
            if (user.RowCount() != n || user.Fields().code.empty()) {
                state.SkipWithError("the window did not load its rows");
            }
            host.Close(window);
            return seconds;
        },
        [&](Clock::time_point start) {
            RawDb db(path);
            const std::vector<TextRow> rows = RawFetch(db.db);
            const double seconds = SecondsSince(start);
            if (static_cast<int>(rows.size()) != n) state.SkipWithError("wrong row count");
            return seconds;
        });
}
BENCHMARK(BM_StartupPair)->Arg(100)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseManualTime();

// ---- Save round trip

constexpr int kSaveRows = 10000;
constexpr int kSavedRow = kSaveRows / 2;

// The raw side of a save: the same update, its commit and a fetch of every row, on a
// connection as durable as the host's.
class RawSaver {
public:
    explicit RawSaver(const std::string& path) : db_(path) {
        db_.Exec("PRAGMA journal_mode = WAL");
        db_.Exec("PRAGMA synchronous = FULL");
        std::snprintf(code_, sizeof code_, "%06d", kSavedRow + 1);
    }
    void Save(bool odd) {
        const std::string update = std::string("update p_qsgx set relationname = '长女") +
                                   code_ + "', spell = '" + (odd ? "WSNXA" : "WSNX") +
                                   "', fivestrokes = '" + (odd ? "QBVWA" : "QBVW") +
                                   "' where relationcode = '" + code_ + "'";
        db_.Exec("BEGIN IMMEDIATE");
        db_.Exec(update.c_str());
        db_.Exec("COMMIT");
        std::vector<TextRow> rows = RawFetch(db_.db);
        benchmark::DoNotOptimize(rows.data());
    }

private:
    RawDb db_;
    char code_[16];
};

// The window's save: the user has typed new codes and presses the save button.
class WindowSaver {
public:
    explicit WindowSaver(const std::string& path)
        : shown_(std::make_shared<proof::ShownLog>()),
          host_(proof::HostSettings(path), shown_),
          window_(host_.Open()),
          user_(window_) {}
    ~WindowSaver() { host_.Close(window_); }
    // Untimed: the modification typed, up to the focus on the save button.
    bool Prepare(bool odd) {
        user_.EnterModification(kSavedRow, odd ? "WSNXA" : "WSNX", odd ? "QBVWA" : "QBVW");
        hints_ = shown_->hints.size();
        return user_.FocusedControl() == "But_sav";
    }
    void Save() { user_.PressSave(); }
    // The success hint shown and the saved row focused again.
    bool Saved() { return shown_->hints.size() == hints_ + 1 && user_.FocusedRow() == kSavedRow; }

private:
    std::shared_ptr<proof::ShownLog> shown_;
    HostRig host_;
    plat::TForm* window_;
    WindowUser user_;
    size_t hints_ = 0;
};

void BM_WindowSave(benchmark::State& state) {
    WindowSaver window(DatabaseOf(kSaveRows));
    bool odd = false;
    for (auto _ : state) {
        state.PauseTiming();
        odd = !odd;
        if (!window.Prepare(odd)) state.SkipWithError("not at the save button");
        state.ResumeTiming();
        window.Save();
        state.PauseTiming();
        if (!window.Saved()) state.SkipWithError("the save did not complete");
        state.ResumeTiming();
    }
}
BENCHMARK(BM_WindowSave)->Unit(benchmark::kMillisecond);

void BM_RawSave(benchmark::State& state) {
    RawSaver raw(DatabaseOf(kSaveRows));
    bool odd = false;
    for (auto _ : state) raw.Save(odd = !odd);
}
BENCHMARK(BM_RawSave)->Unit(benchmark::kMillisecond);

// The two in turns (TimeInTurns), each on a copy of the database of its own.
void BM_SavePair(benchmark::State& state) {
    const std::string windowDb = Scratch() / "save-window.db";
    const std::string rawDb = Scratch() / "save-raw.db";
    for (const std::string& copy : {windowDb, rawDb}) {
        std::filesystem::copy_file(DatabaseOf(kSaveRows), copy,
                                   std::filesystem::copy_options::overwrite_existing);
    }
    WindowSaver window(windowDb);
    RawSaver raw(rawDb);
    bool odd = false;
    TimeInTurns(
        state,
        [&](bool windowFirst) {
            odd = windowFirst;
            if (!window.Prepare(odd)) state.SkipWithError("not at the save button");
        },
        [&](Clock::time_point start) {
            window.Save();
            const double seconds = SecondsSince(start);
            if (!window.Saved()) state.SkipWithError("the save did not complete");
            return seconds;
        },
        [&](Clock::time_point start) {
            raw.Save(odd);
            return SecondsSince(start);
        });
}
BENCHMARK(BM_SavePair)->Unit(benchmark::kMillisecond)->UseManualTime();

// ---- Input codes

std::vector<std::string> SeedNames() {
    std::vector<std::string> names;
    for (const kestrum::StandardRelation& r : kestrum::StandardRelations()) {
        names.push_back(plat::Utf8ToAnsi(r.name));
    }
    return names;
}

// As the window asks: the module's typed calls through the automation object.
void BM_Codes(benchmark::State& state) {
    HostRig host(proof::HostSettings(DatabaseOf(100)), std::make_shared<proof::ShownLog>());
    const pelmora::HostFuncStorage funcs(plat::CreateOleObject("Kestrum.FuncStorage"));
    const std::vector<std::string> names = SeedNames();
    size_t i = 0;
    for (auto _ : state) {
        const std::string& name = names[i++ % names.size()];
        benchmark::DoNotOptimize(funcs.GetPym(name));
        benchmark::DoNotOptimize(funcs.GetWbm(name));
    }
}
BENCHMARK(BM_Codes)->Unit(benchmark::kMicrosecond);

// The host's own lookup, without the automation call around it.
void BM_CodesLookup(benchmark::State& state) {
    const auto codes = proof::SharedCodes();
    std::vector<std::string> names;
    for (const kestrum::StandardRelation& r : kestrum::StandardRelations()) names.emplace_back(r.name);
    size_t i = 0;
    for (auto _ : state) {
        const std::string& name = names[i++ % names.size()];
        benchmark::DoNotOptimize(codes->Pinyin(name));
        benchmark::DoNotOptimize(codes->Wubi(name));
    }
}
BENCHMARK(BM_CodesLookup)->Unit(benchmark::kMicrosecond);

// ---- Host start and the screen

// kestrum-host from its start until its screen answers: it has printed its address and the
// address's token is exchanged for the session.
void BM_HostStart(benchmark::State& state) {
    const std::string& db = DatabaseOf(100);
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        proof::ScreenHost host(KESTRUM_HOST_PATH, db);
        proof::ScreenClient client(host);
        state.SetIterationTime(SecondsSince(start));
    }
}
BENCHMARK(BM_HostStart)->Unit(benchmark::kMillisecond)->UseManualTime();

// One key press through the screen's HTTP interface: the request, the work on the host's
// user-interface thread (the list's focus moves a row), and the state with the window's
// picture in the answer. The picture paints only the rows in view, so the cost should not
// depend on the number of relations.
void BM_ScreenKey(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    proof::ScreenHost host(KESTRUM_HOST_PATH, DatabaseOf(n));
    proof::ScreenClient client(host);
    const proof::Reply opened = client.Post("/api/open", nlohmann::json{{"entry", 0}, {"since", -1}});
    if (opened.status != 200) {
        state.SkipWithError("the window did not open");
        return;
    }
    const int window = proof::ScreenClient::WindowId(opened.Json());
    bool down = false;
    for (auto _ : state) {
        down = !down;  // down and up again, so that every press moves the focus
        const nlohmann::json request{
            {"events", {{{"window", window}, {"type", "key"}, {"vk", down ? 40 : 38}}}},
            {"since", -1}};
        const proof::Reply reply = client.Post("/api/input", request);
        if (reply.status != 200) state.SkipWithError("the key press was refused");
    }
}
BENCHMARK(BM_ScreenKey)->Arg(100)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Clients that each send their request head a byte a second and never finish it; one that
// the host closes comes back at once on a new connection, as an attacker's would.
class Tricklers {
  public:
    Tricklers(int port, int count) : port_(port), trickles_(static_cast<size_t>(count)) {
        for (Trickle& t : trickles_) t.socket = std::make_unique<kestrum::test::RawSocket>(port_);
        thread_ = std::thread([this] { Run(); });
    }
    ~Tricklers() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

  private:
    struct Trickle {
        std::unique_ptr<kestrum::test::RawSocket> socket;
        size_t sent = 0;
    };

    void Run() {
        static constexpr std::string_view kHead = "GET /api/state HTTP/1.1\r\nX-Padding: ";
        std::unique_lock lock(mutex_);
        do {
            for (Trickle& t : trickles_) {
                const char byte = t.sent < kHead.size() ? kHead[t.sent] : 'a';
                if (!t.socket->Open() || t.socket->SendSome(std::string_view(&byte, 1)) < 0) {
                    t.socket = std::make_unique<kestrum::test::RawSocket>(port_);
                    t.sent = 0;
                    continue;
                }
                ++t.sent;
            }
        } while (!wake_.wait_for(lock, std::chrono::seconds(1), [this] { return stop_; }));
    }

    int port_;
    std::vector<Trickle> trickles_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
};

// A state request to a host that forty trickling clients keep busy, and the same request to
// a quiet host, in turns, the order changing every iteration. "ratio" is the busy host's
// time over the quiet one's; "worst_ms" is the slowest answer of the busy host, which must
// stay far below a second. The time of an iteration is both requests'. A run lasts long
// enough for the host to close each trickler (after 5 s) and for it to come back.
void BM_ScreenSlowClients(benchmark::State& state) {
    proof::ScreenHost busyHost(KESTRUM_HOST_PATH, DatabaseOf(100));
    proof::ScreenHost quietHost(KESTRUM_HOST_PATH, DatabaseOf(100));
    proof::ScreenClient busy(busyHost);
    proof::ScreenClient quiet(quietHost);
    Tricklers tricklers(busyHost.Port(), 40);
    const auto ask = [&](proof::ScreenClient& client) {
        const Clock::time_point start = Clock::now();
        if (client.Get("/api/state?since=-1").status != 200) state.SkipWithError("no answer");
        return SecondsSince(start);
    };
    double busySeconds = 0, quietSeconds = 0, worst = 0;
    bool busyFirst = false;
    for (auto _ : state) {
        busyFirst = !busyFirst;
        const double first = ask(busyFirst ? busy : quiet);
        const double second = ask(busyFirst ? quiet : busy);
        const double busyTime = busyFirst ? first : second;
        busySeconds += busyTime;
        quietSeconds += busyFirst ? second : first;
        worst = std::max(worst, busyTime);
    }
    state.counters["ratio"] = quietSeconds > 0 ? busySeconds / quietSeconds : 0;
    state.counters["worst_ms"] = worst * 1e3;
}
BENCHMARK(BM_ScreenSlowClients)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(7.0);

// ---- Memory, in a child process of its own

long StatusKb(const char* key) {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(key, 0) == 0) return std::stol(line.substr(std::strlen(key)));
    }
    return -1;
}

// Peak resident growth while f runs, in bytes: the peak is reset first.
template <class F>
long PeakGrowth(F&& f) {
    std::ofstream("/proc/self/clear_refs") << "5";
    const long before = StatusKb("VmRSS:");
    f();
    return (StatusKb("VmHWM:") - before) * 1024;
}

constexpr int kMemoryRows = 100000;

// The measurement itself, run by a fresh process of this program ("--memory window|raw DB"),
// so that no memory freed by earlier work is reused unseen.
int MeasureMemory(const std::string& what, const std::string& db) {
    long growth = 0;
    if (what == "window") {
        HostRig host(proof::HostSettings(db), std::make_shared<proof::ShownLog>());
        growth = PeakGrowth([&] { host.Modules().CreateWindow(host.Module()); });
    } else {
        RawDb raw(db);
        std::vector<TextRow> rows;
        growth = PeakGrowth([&] { rows = RawFetch(raw.db); });
    }
    std::cout << static_cast<double>(growth) / kMemoryRows << std::endl;
    return 0;
}

std::optional<double> BytesPerRelation(const char* what) {
    proof::ChildProcess child({"/proc/self/exe", "--memory", what, DatabaseOf(kMemoryRows)});
    std::string line;
    const bool answered = child.ReadLine(line, 120000);
    const int status = child.Wait();
    if (!answered || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return std::stod(line);
}

// ---- The table of figures

// The name without the suffixes of the run's settings ("/real_time", "/min_time:7.000").
std::string Plain(std::string name) {
    for (const char* suffix : {"/manual_time", "/real_time"}) {
        const size_t at = name.find(suffix);
        if (at != std::string::npos) name.erase(at, std::strlen(suffix));
    }
    const size_t minTime = name.find("/min_time:");
    if (minTime != std::string::npos) name.erase(minTime, name.find('/', minTime + 1) - minTime);
    return name;
}

class Collector : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const std::string name = Plain(run.run_name.str());
            if (run.error_occurred) {
                failed[name] = run.error_message;
                continue;
            }
            // With repetitions the median stands for the benchmark; otherwise its one run.
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type == Run::RT_Aggregate && !median) continue;
            if (!median && medians.count(name)) continue;
            if (median) medians.insert(name);
            seconds[name] = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
            for (const auto& [counter, value] : run.counters) counters[name + ":" + counter] = value.value;
        }
    }
    std::optional<double> Seconds(const std::string& name) const {
        auto it = seconds.find(name);
        if (it == seconds.end()) return std::nullopt;
        return it->second;
    }
    std::optional<double> Counter(const std::string& name, const std::string& counter) const {
        auto it = counters.find(name + ":" + counter);
        if (it == counters.end()) return std::nullopt;
        return it->second;
    }
    std::map<std::string, double> seconds;
    std::map<std::string, double> counters;
    std::set<std::string> medians;
    std::map<std::string, std::string> failed;
};

struct Figure {
    std::string what;
    std::optional<double> value;
    std::string unit;
    std::string target;  // empty: no target
    std::optional<bool> met;
};

std::string Format(std::optional<double> value, const std::string& unit) {
    if (!value) return "(not measured)";
    char text[64];
    std::snprintf(text, sizeof text, *value >= 100 ? "%.0f %s" : "%.2f %s", *value, unit.c_str());
    return text;
}

std::optional<double> Ratio(std::optional<double> a, std::optional<double> b) {
    if (!a || !b || *b <= 0) return std::nullopt;
    return *a / *b;
}

void PrintTable(const Collector& c) {
    std::vector<Figure> figures;
    auto ratio = [&](const std::string& what, std::optional<double> value, double most) {
        figures.push_back({what, value, "x", "<= " + Format(most, "x"),
                           value ? std::optional<bool>(*value <= most) : std::nullopt});
    };
    for (int n : {100, 10000, 100000}) {
        const std::string arg = "/" + std::to_string(n);
        ratio("start-up " + std::to_string(n) + " relations, window / raw fetch",
              c.Counter("BM_StartupPair" + arg, "ratio"), n == 100000 ? 2.0 : 1e9);
        if (n != 100000) figures.back().target.clear(), figures.back().met.reset();
    }
    ratio("  (100,000, measured apart)",
          Ratio(c.Seconds("BM_WindowStartup/100000"), c.Seconds("BM_RawFetch/100000")), 1e9);
    figures.back().target.clear(), figures.back().met.reset();
    // Linear growth: the cost per relation stays put from 10,000 to 100,000 relations.
    ratio("start-up cost per relation, 100,000 / 10,000",
          Ratio(Ratio(c.Seconds("BM_StartupPair/100000"), std::optional<double>(10.0)),
                c.Seconds("BM_StartupPair/10000")),
          1.25);
    ratio("save round trip at 10,000 relations, window / raw",
          c.Counter("BM_SavePair", "ratio"), 1.5);
    ratio("  (the same, measured apart)", Ratio(c.Seconds("BM_WindowSave"), c.Seconds("BM_RawSave")), 1e9);
    figures.back().target.clear(), figures.back().met.reset();

    const std::optional<double> window = BytesPerRelation("window");
    figures.push_back({"peak resident growth per relation at 100,000", window, "bytes", "<= 400",
                       window ? std::optional<bool>(*window <= 400) : std::nullopt});
    figures.push_back({"  (raw fetch of the same rows as text)", BytesPerRelation("raw"), "bytes", "", {}});

    const auto codes = c.Seconds("BM_Codes");
    const std::optional<double> codesUs = codes ? std::optional<double>(*codes * 1e6) : std::nullopt;
    figures.push_back({"getpym + getwbm per seed name", codesUs, "us", "< 5 us",
                       codesUs ? std::optional<bool>(*codesUs < 5) : std::nullopt});
    const auto lookup = c.Seconds("BM_CodesLookup");
    figures.push_back({"  (the host's lookup alone)",
                       lookup ? std::optional<double>(*lookup * 1e6) : std::nullopt, "us", "", {}});
    ratio("key press through the screen, 100,000 / 100 relations",
          Ratio(c.Seconds("BM_ScreenKey/100000"), c.Seconds("BM_ScreenKey/100")), 1.2);
    ratio("state request while 40 clients trickle, busy / quiet host",
          c.Counter("BM_ScreenSlowClients", "ratio"), 2.0);
    const auto worst = c.Counter("BM_ScreenSlowClients", "worst_ms");
    figures.push_back({"  slowest answer while they trickle", worst, "ms", "< 1000 ms",
                       worst ? std::optional<bool>(*worst < 1000) : std::nullopt});
    const auto host = c.Seconds("BM_HostStart");
    figures.push_back({"host start until it serves",
                       host ? std::optional<double>(*host * 1e3) : std::nullopt, "ms", "", {}});

    std::cout << "\nFigures (each measured in this run)\n";
    char line[256];
    std::snprintf(line, sizeof line, "  %-58s %14s  %-10s %s\n", "figure", "value", "target", "");
    std::cout << line;
    for (const Figure& f : figures) {
        const char* verdict = !f.met ? "" : *f.met ? "met" : "MISSED";
        std::snprintf(line, sizeof line, "  %-58s %14s  %-10s %s\n", f.what.c_str(),
                      Format(f.value, f.unit).c_str(), f.target.c_str(), verdict);
        std::cout << line;
    }
    for (const auto& [name, message] : c.failed) {
        std::cout << "  " << name << " failed: " << message << "\n";
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--memory") return MeasureMemory(argv[2], argv[3]);
    // Freed memory stays with the process, so that every benchmark, the window's and the raw
    // ones alike, runs on a heap that no longer faults pages in: what is compared is the work
    // done, not the order in which the benchmarks first touched memory.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 1024 * 1024 * 1024);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    for (int n : {100, 10000, 100000}) DatabaseOf(n);
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    PrintTable(collector);
    benchmark::Shutdown();
    return 0;
}
