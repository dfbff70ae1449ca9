// The benchmarks' shared rig: databases, raw fetches, timing in turns, child processes and
// the table of figures.
#include "bench/BenchRig.h"

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <set>
#include <stdexcept>

namespace bench {

// The directory is made at the first call and shared by every later one in this process.
proof::TempDir& Scratch() {
    static proof::TempDir dir("pelmora-bench");
    return dir;
}

namespace {

// Reads the whole file, so that the page cache holds it before any side is timed.
void ReadThrough(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> buffer(1 << 20);
    // The last, short read fails but still delivers bytes, which is why gcount is checked too. A
    // file of 2.5 MiB takes two full reads, one of half a MiB and one that gets nothing and ends
    // the loop.
    while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
    }
}

}  // namespace

// Each path is kept in a map, so only the first call for an n pays for the fill. Entries of a
// std::map stay where they are when others are added, so callers may hold on to the returned
// reference. If a step throws, nothing is recorded and the next call starts again.
const std::string& DatabaseOf(int n) {
    static std::map<int, std::string> made;
    auto it = made.find(n);
    if (it != made.end()) return it->second;
    const std::string path = Scratch() / ("relations-" + std::to_string(n) + ".db");
    proof::SetUpHostDatabase(proof::HostSettings(path));
    // A million six-digit codes start from 000000.
    proof::FillRelations(path, n, n > 999999 ? 0 : 1);
    {
        // The fill leaves its pages in the write-ahead log; the sides read the file itself.
        RawDb db(path);
        // This has to come before ReadThrough, which reads the main file only: rows still in the
        // log would not be in what it reads. The block also closes this connection first.
        db.Exec("PRAGMA wal_checkpoint(TRUNCATE)");
    }
    ReadThrough(path);
    return made.emplace(n, path).first->second;
}

// ---- Raw sqlite3

RawDb::RawDb(const std::string& path) {
    // Without SQLITE_OPEN_CREATE a missing file is an error instead of a new, empty database.
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) !=
        SQLITE_OK) {
        // SQLite can hand out a handle even when opening fails, and the destructor does not run
        // for a constructor that throws, so the handle is closed here.
        sqlite3_close(db);
        throw std::runtime_error("cannot open " + path);
    }
}

RawDb::~RawDb() {
    // sqlite3_close refuses while a statement is still open, so whoever prepares one on this
    // connection must finalize it first, as both fetches do.
    sqlite3_close(db);
}

// Runs one or more statements and discards any rows they return. A failure becomes an exception
// carrying SQLite's message.
void RawDb::Exec(const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
        throw std::runtime_error(sqlite3_errmsg(db));
    }
}

namespace {

// The caller owns the returned statement and must finalize it. When preparing fails there is none
// to release.
sqlite3_stmt* PrepareList(sqlite3* db) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, kListQuery, -1, &statement, nullptr) != SQLITE_OK) {
        throw std::runtime_error(sqlite3_errmsg(db));
    }
    return statement;
}

// The way of reading is a template parameter, so the timed loop holds no run-time choice per
// column.
template <LeanRead read>
int LeanFetchReading(sqlite3* db, uint64_t* checksum) {
    sqlite3_stmt* statement = PrepareList(db);
    int rows = 0;
    uint64_t sum = 0;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        for (int i = 0; i < 4; ++i) {
            const unsigned char* text = nullptr;
            int bytes = 0;
            if constexpr (read == LeanRead::ColumnText) {
                // The text is asked for before the length: sqlite3_column_text may convert the
                // value, and the length must be that of the converted text.
                text = sqlite3_column_text(statement, i);
                bytes = sqlite3_column_bytes(statement, i);
            } else {
                // One column lookup serves both calls below, in the same order of text first and
                // length second.
                sqlite3_value* value = sqlite3_column_value(statement, i);
                text = sqlite3_value_text(value);
                bytes = sqlite3_value_bytes(value);
            }
            // The first and the last byte: every value is read, none is copied.
            if (text && bytes > 0) sum += text[0] + text[bytes - 1];
            // A value "ABC" adds 65 + 67 + 3 = 135 in all, and a NULL adds nothing. The sum goes
            // out through checksum, which is added to and not reset, so the caller must set it to
            // a starting value.
            sum += static_cast<uint64_t>(bytes);
        }
        ++rows;
    }
    sqlite3_finalize(statement);
    *checksum += sum;
    return rows;
}

}  // namespace

const char* NameOf(LeanRead read) {
    return read == LeanRead::ColumnText ? "text" : "value";
}

// The inverse of NameOf: it compares the name with that of each known way, so a new entry in
// kLeanReads also needs its own name there.
LeanRead LeanReadNamed(const std::string& name) {
    for (const LeanRead read : kLeanReads) {
        if (name == NameOf(read)) return read;
    }
    throw std::runtime_error("no lean read " + name);
}

// The choice is made once per fetch, outside the loop over the rows.
int LeanFetch(sqlite3* db, uint64_t* checksum, LeanRead read) {
    return read == LeanRead::ColumnText ? LeanFetchReading<LeanRead::ColumnText>(db, checksum)
                                        : LeanFetchReading<LeanRead::ValueText>(db, checksum);
}

// Values are stored flat in column order, so column i of row r is at index 4 * r + i.
CopiedRows CopyingFetch(sqlite3* db) {
    sqlite3_stmt* statement = PrepareList(db);
    CopiedRows rows;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        for (int i = 0; i < 4; ++i) {
            // Fetched in a statement of its own because the order in which arguments are evaluated
            // is not fixed, and the text must come before its length.
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, i));
            // The copy is needed because SQLite's pointer does not outlive the next step. The
            // explicit length keeps zero bytes inside a value, and a NULL becomes an empty string
            // of length 0.
            rows.values.emplace_back(text ? text : "",
                                     static_cast<size_t>(sqlite3_column_bytes(statement, i)));
        }
    }
    sqlite3_finalize(statement);
    return rows;
}

// ---- Timing

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void EvictCaches() {
    static std::vector<uint64_t> buffer(64 * 1024 * 1024 / sizeof(uint64_t));
    // Eight elements of 8 bytes make a stride of 64, so one write touches each 64-byte stretch:
    // 1,048,576 writes over the 64 MiB.
    for (size_t i = 0; i < buffer.size(); i += 8) buffer[i] += i;
    benchmark::DoNotOptimize(buffer.data());
}

// Takes a copy because it sorts. An even count gives the mean of the middle two: 10, 1, 4, 2 sorts
// to 1, 2, 4, 10 and yields 3. No values yield 0.
double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// Needs one name for each side and at least one side; floors holds indexes into sides, from 1 up,
// as side 0 has no ratio. Times are stored by side whatever the order of the turns, and the
// counters are set only after the last iteration. An exception from a side passes to the caller.
void TimeInTurns(benchmark::State& state, const Turns& turns) {
    const size_t count = turns.sides.size();
    std::vector<std::vector<double>> times(count);
    std::vector<std::vector<double>> ratios(count);
    int iteration = 0;
    for (auto _ : state) {
        if (turns.prepare) turns.prepare(iteration);
        std::vector<double> took(count);
        for (size_t turn = 0; turn < count; ++turn) {
            // With three sides, iteration 0 runs 0, 1, 2, iteration 1 runs 1, 2, 0 and iteration 2
            // runs 2, 0, 1, so no side keeps the place after the same neighbour's start.
            const size_t side = (turn + static_cast<size_t>(iteration)) % count;
            // Done before Clock::now() is taken for the side, so the eviction is not part of its
            // time.
            if (turns.evict) EvictCaches();
            took[side] = turns.sides[side](Clock::now());
        }
        state.SetIterationTime(turns.times ? took[0] : 0);
        for (size_t side = 0; side < count; ++side) {
            times[side].push_back(took[side]);
            // Ratios are formed within an iteration, not from the medians. First-side times 4, 6,
            // 9 against 2, 2, 6 give 2, 3 and 1.5, median 2, while the medians 6 and 2 would give
            // 3. A zero time is left out to avoid dividing by it.
            if (side > 0 && took[side] > 0) ratios[side].push_back(took[0] / took[side]);
        }
        ++iteration;
    }
    // The floor: the second side, or the fastest of the alternative floors in this run, as the
    // figure sees it: the one the first side's ratio to is the highest. (With few, noisy turns
    // the floor of the lower median time may give the lower median ratio; the figure is never
    // taken against the slower floor.)
    size_t chosen = 1;
    if (!turns.floors.empty()) {
        // On a tie the floor listed first wins, since max_element returns the first of equal
        // elements.
        chosen = *std::max_element(
            turns.floors.begin(), turns.floors.end(),
            [&](size_t a, size_t b) { return Median(ratios[a]) < Median(ratios[b]); });
        for (const size_t side : turns.floors) {
            // Collector::FloorsOf finds the floors by this prefix and the value 1, so the two must
            // change together.
            state.counters["floor_" + turns.names[side]] = side == chosen ? 1 : 0;
        }
    }
    for (size_t side = 0; side < count; ++side) {
        state.counters[turns.names[side] + turns.suffix] = Median(times[side]) * turns.scale;
        if (side == 0) continue;
        if (side == chosen) state.counters["ratio"] = Median(ratios[side]);
        // With two sides and no floors "ratio" already says it all; with floors, side 1 may not be
        // the chosen one and gets a ratio under its own name too.
        if (side != 1 || !turns.floors.empty()) {
            state.counters["ratio_" + turns.names[side]] = Median(ratios[side]);
        }
    }
}

// Returns true so that a namespace-scope constant can be initialised with the call, which
// registers the benchmark before main runs.
bool RegisterTurns(const char* name, void (*run)(benchmark::State&), int64_t arg, int turns) {
    benchmark::RegisterBenchmark(name, run)
        ->Arg(arg)
        ->Iterations(turns)
        ->Repetitions(1)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime();
    return true;
}

// ---- Child processes

namespace {

// A static inside a function is constructed at first use, so registrations from other source files
// work whatever order their static initialisation runs in. Figures and Notes rely on the same.
std::map<std::string, ChildTask>& Children() {
    static std::map<std::string, ChildTask> tasks;
    return tasks;
}

}  // namespace

bool RegisterChild(const std::string& name, ChildTask task) {
    // A second task under the same name replaces the first.
    Children()[name] = std::move(task);
    return true;
}

double RunChild(const std::string& name, const std::vector<std::string>& args) {
    // /proc/self/exe starts this same program again, whose Main then hands over to RunAsChild.
    std::vector<std::string> argv{"/proc/self/exe", "--child", name};
    argv.insert(argv.end(), args.begin(), args.end());
    proof::ChildProcess child(argv);
    std::string line;
    const bool answered = child.ReadLine(line, 300000);
    const int status = child.Wait();
    // A child killed by a signal has no exit status, so WIFEXITED is checked before WEXITSTATUS is
    // read.
    if (!answered || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error("the child task " + name + " failed");
    }
    return std::stod(line);
}

// The result is the exit status for the process: 0 after printing the number, 1 when the task
// threw, 2 when the name is unknown. RunChild accepts only 0.
std::optional<int> RunAsChild(int argc, char** argv) {
    if (argc < 3 || std::string(argv[1]) != "--child") return std::nullopt;
    const auto task = Children().find(argv[2]);
    if (task == Children().end()) {
        std::cerr << "no child task " << argv[2] << "\n";
        return 2;
    }
    try {
        // The task sees only what follows its name; with argc 3 the list is empty.
        const double value = task->second(std::vector<std::string>(argv + 3, argv + argc));
        // Standard output carries just this line, which RunChild parses; messages go to standard
        // error.
        std::printf("%.9g\n", value);
        std::fflush(stdout);
        return 0;
    } catch (const std::exception& error) {
        std::cerr << argv[2] << ": " << error.what() << "\n";
        return 1;
    }
}

// ---- Figures

namespace {

std::vector<Figure>& Figures() {
    static std::vector<Figure> figures;
    return figures;
}

std::vector<Figure>& Notes() {
    static std::vector<Figure> notes;
    return notes;
}

// The name without the suffixes of the run's settings ("/manual_time").
std::string Plain(std::string name) {
    // "BM_Memory/100000/iterations:7/repeats:1/manual_time" becomes "BM_Memory/100000", the form a
    // Figure names. The argument stays, as it tells the runs of one benchmark apart.
    for (const char* suffix :
         {"/manual_time", "/real_time", "/iterations:", "/repeats:", "/min_time:"}) {
        const size_t at = name.find(suffix);
        if (at == std::string::npos) continue;
        // The search starts past the suffix's own slash, so a setting is cut together with its
        // value up to the next one.
        const size_t end = name.find('/', at + 1);
        name.erase(at, end == std::string::npos ? std::string::npos : end - at);
    }
    return name;
}

// Keeps the usual console output and also stores each result under "<benchmark>:<counter>", such
// as "BM_Memory/100000:window_bytes", for PrintFigures to look up after the run.
class Collector : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const std::string name = Plain(run.run_name.str());
            // No counters are stored for a failed run, so unless another run supplied them its
            // figures read "(not measured)".
            if (run.error_occurred) {
                failed[name] = run.error_message;
                continue;
            }
            // With repetitions the median stands for the benchmark; otherwise its one run.
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type == Run::RT_Aggregate && !median) continue;
            // Once a median is stored, a single run must not overwrite it.
            if (!median && medians.count(name)) continue;
            if (median) medians.insert(name);
            for (const auto& [counter, value] : run.counters)
                counters[name + ":" + counter] = value.value;
            // The time is in the run's own unit and the multiplier is units per second: 250 in
            // milliseconds is 250 / 1000 = 0.25 s, stored as 250 ms and 250000 us.
            const double seconds =
                run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
            counters[name + ":ms"] = seconds * 1e3;
            counters[name + ":us"] = seconds * 1e6;
        }
    }
    // The alternative floor chosen in a benchmark's run, with the median time of each.
    struct Floors {
        std::string chosen;
        std::vector<std::pair<std::string, double>> times;
    };
    std::optional<Floors> FloorsOf(const std::string& benchmark) const {
        Floors floors;
        const std::string prefix = benchmark + ":floor_";
        // The map is sorted, so all keys with the prefix stand together from lower_bound on, and
        // the first key without it ends the search.
        for (auto it = counters.lower_bound(prefix);
             it != counters.end() && it->first.rfind(prefix, 0) == 0; ++it) {
            const std::string side = it->first.substr(prefix.size());
            if (it->second == 1) floors.chosen = side;
            // Relies on TimeInTurns naming the side's time with the default suffix "_ms"; a side
            // without such a counter is listed with 0.
            const auto time = counters.find(benchmark + ":" + side + "_ms");
            floors.times.emplace_back(side, time == counters.end() ? 0 : time->second);
        }
        if (floors.times.empty()) return std::nullopt;
        return floors;
    }
    std::optional<double> Value(const Figure& f) const {
        auto it = counters.find(f.benchmark + ":" + f.counter);
        if (it == counters.end()) return std::nullopt;
        return it->second;
    }
    std::map<std::string, double> counters;
    std::set<std::string> medians;
    std::map<std::string, std::string> failed;
};

std::string Format(std::optional<double> value, const std::string& unit) {
    if (!value) return "(not measured)";
    char text[64];
    // 344 prints as "344 B" and 1.8 as "1.80 x".
    std::snprintf(text, sizeof text, *value >= 100 ? "%.0f %s" : "%.2f %s", *value, unit.c_str());
    return text;
}

void PrintFigures(const Collector& c) {
    char line[320];
    std::cout << "\nFigures (each the median of its turns in this run)\n";
    std::snprintf(line, sizeof line, "  %-66s %12s %10s %10s\n", "figure", "value", "target",
                  "today");
    std::cout << line;
    for (const Figure& f : Figures()) {
        const std::optional<double> value = c.Value(f);
        // A value equal to the limit is met. The unrounded value is compared, so with a limit of 2
        // a value of 2.004 prints as 2.00 and is still missed.
        std::string verdict = !value ? "" : *value <= f.limit ? "met" : "MISSED";
        const std::optional<Collector::Floors> floors = c.FloorsOf(f.benchmark);
        // Only "ratio" depends on the floor chosen; the other counters have a fixed meaning.
        if (value && floors && f.counter == "ratio") verdict += " (floor " + floors->chosen + ")";
        std::snprintf(line, sizeof line, "  %-66s %12s %10s %10s  %s\n", f.what.c_str(),
                      Format(value, f.unit).c_str(), ("<= " + Format(f.limit, f.unit)).c_str(),
                      f.today.c_str(), verdict.c_str());
        std::cout << line;
    }
    std::cout << "\nFor reference (no target)\n";
    for (const Figure& f : Notes()) {
        std::snprintf(line, sizeof line, "  %-66s %12s\n", f.what.c_str(),
                      Format(c.Value(f), f.unit).c_str());
        std::cout << line;
    }
    // Which of the alternative floors each benchmark that has them was measured against.
    std::set<std::string> benchmarks;
    // The set lists a benchmark once even when several figures and notes draw on it.
    for (const Figure& f : Figures()) benchmarks.insert(f.benchmark);
    for (const Figure& f : Notes()) benchmarks.insert(f.benchmark);
    bool headed = false;
    for (const std::string& benchmark : benchmarks) {
        const std::optional<Collector::Floors> floors = c.FloorsOf(benchmark);
        if (!floors) continue;
        // The heading waits for the first benchmark that has floors, so a run without any prints
        // none.
        if (!headed)
            std::cout << "\nFloors (of each benchmark's alternative floors, the one its figure is "
                         "taken against: the\n"
                         "highest ratio of the window to it in this run; beside it each floor's "
                         "median time)\n";
        headed = true;
        std::string times;
        for (const auto& [side, ms] : floors->times) {
            char part[96];
            std::snprintf(part, sizeof part, "%s%s %.3f ms", times.empty() ? "" : ", ",
                          side.c_str(), ms);
            times += part;
        }
        std::snprintf(line, sizeof line, "  %-40s %-12s (%s)\n", benchmark.c_str(),
                      floors->chosen.c_str(), times.c_str());
        std::cout << line;
    }
    for (const auto& [name, message] : c.failed)
        std::cout << "  " << name << " failed: " << message << "\n";
    // The summary for scripts: one line per figure with a target, the value a plain number.
    std::cout << "\n";
    for (const Figure& f : Figures()) {
        // An empty name keeps a figure in the table above but out of the summary.
        if (f.name.empty()) continue;
        const std::optional<double> value = c.Value(f);
        // A measured 1.5 with a limit of 2 prints as "1.500000 target 2" after the name.
        std::snprintf(line, sizeof line, "figure %s %s target %.6g\n", f.name.c_str(),
                      value ? std::to_string(*value).c_str() : "nan", f.limit);
        std::cout << line;
    }
}

}  // namespace

bool RegisterFigure(Figure figure) {
    Figures().push_back(std::move(figure));
    return true;
}

bool RegisterNote(Figure figure) {
    Notes().push_back(std::move(figure));
    return true;
}

int Main(int argc, char** argv) {
    // Must come before the benchmark library sees the arguments: it would reject "--child" as
    // unrecognised, and a child must run its one task and no benchmarks.
    if (const std::optional<int> child = RunAsChild(argc, argv)) return *child;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    // Runs after all benchmarks, as it reads what the collector gathered. A missed target or a
    // failed benchmark is only printed and leaves the exit status at 0.
    PrintFigures(collector);
    benchmark::Shutdown();
    return 0;
}

}  // namespace bench

int main(int argc, char** argv) {
    return bench::Main(argc, argv);
}
