// What every benchmark of the relation window and its host shares: the databases, the lean
// and the copying raw fetches they are compared with, timing in turns, turns run in a fresh
// child process of this program, and the figures printed at the end with their targets.
//
// The timed process runs as the real host does: nothing tunes the allocator. A figure is the
// median of its turns, each turn timing both sides within the same iteration, so that both
// meet the machine in the same state.
#pragma once

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/proof/ProofRig.h"

namespace bench {

// The window's own list query, byte for byte.
inline constexpr const char* kListQuery =
    "Select relationcode ,relationname,spell,fivestrokes From p_qsgx   order by relationcode ";

proof::TempDir& Scratch();

// A host database with n generated relations (codes 000001 upwards; 000000 to 999999 for a
// million), made once per run. Its file is read once so that it sits in the page cache for every
// side.
const std::string& DatabaseOf(int n);

// ---- Raw sqlite3

class RawDb {
  public:
    // Opened as the host opens its connections: one thread at a time, without SQLite's mutex,
    // so that the raw side pays no locking the host does not pay.
    explicit RawDb(const std::string& path);
    ~RawDb();
    RawDb(const RawDb&) = delete;
    RawDb& operator=(const RawDb&) = delete;
    void Exec(const char* sql);
    sqlite3* db = nullptr;
};

// How the lean fetch reads a column: sqlite3_column_text and sqlite3_column_bytes, or
// sqlite3_column_value once and then that value's text and bytes (as the host's backend reads
// it: each sqlite3_column_* call looks the column up again). Which is faster depends on the
// build of SQLite and the machine, so the floor is whichever is faster in the run.
enum class LeanRead { ColumnText, ValueText };
inline constexpr LeanRead kLeanReads[] = {LeanRead::ColumnText, LeanRead::ValueText};
// "text" and "value", for side names and command lines.
const char* NameOf(LeanRead read);
LeanRead LeanReadNamed(const std::string& name);

// The lean fetch: steps the list query and reads each column's bytes and length, copying
// nothing. Returns the number of rows; the bytes read are summed into *checksum.
int LeanFetch(sqlite3* db, uint64_t* checksum, LeanRead read = LeanRead::ColumnText);

// The copying fetch: every value of every row copied out into a std::string.
struct CopiedRows {
    std::vector<std::string> values;  // four a row
    int Rows() const { return static_cast<int>(values.size() / 4); }
};
CopiedRows CopyingFetch(sqlite3* db);

// ---- Timing

using Clock = std::chrono::steady_clock;
double SecondsSince(Clock::time_point start);

// Writes over a buffer larger than the processor's caches, so that what runs next finds none
// of its data there.
void EvictCaches();

double Median(std::vector<double> values);

// One side of a comparison: called with the moment its turn started, returns the seconds of
// its timed part (or a value of its own kind, bytes for memory).
using Side = std::function<double(Clock::time_point start)>;

// Runs the sides in turns, each iteration timing every side once, in an order that rotates
// from one iteration to the next; before each turn the caches are evicted when evict is set.
// prepare(iteration) runs untimed before the turns. The iteration's time is the first side's.
// Counters: "<name>_ms" the median of each side's times, and "ratio" (and "ratio_<name>" for
// every further side) the median of the per-iteration ratios of the first side to the second
// (to that side).
//
// With floors set, the sides they name are alternative floors: "ratio" is then the ratio to
// the fastest of them in this run as the ratio sees it (the highest of their ratios), every
// further side has its "ratio_<name>", and the counter "floor_<name>" is 1 for the floor
// chosen, 0 for the others.
struct Turns {
    std::vector<std::string> names;
    std::vector<Side> sides;
    std::vector<size_t> floors;
    std::function<void(int iteration)> prepare;
    bool evict = true;
    // The unit of the counters: 1e3 for times in milliseconds, 1 for values kept as they are.
    double scale = 1e3;
    std::string suffix = "_ms";
    // Whether the sides return seconds; otherwise the iteration's time is left at zero.
    bool times = true;
};
void TimeInTurns(benchmark::State& state, const Turns& turns);

// Registers a benchmark timed in turns: the argument, a fixed number of turns, one repetition
// (so that its figures are medians over all its turns), manual time in milliseconds.
bool RegisterTurns(const char* name, void (*run)(benchmark::State&), int64_t arg, int turns);

// ---- Child processes

// A task this program runs as a fresh child process ("--child NAME ARGS..."): it prints one
// number on its standard output. Registered at static initialisation by the benchmark files.
using ChildTask = std::function<double(const std::vector<std::string>& args)>;
bool RegisterChild(const std::string& name, ChildTask task);
// Runs the task in a child process; throws std::runtime_error when it fails.
double RunChild(const std::string& name, const std::vector<std::string>& args);
// Main's side: runs the child task named on the command line. Nothing when not a child.
std::optional<int> RunAsChild(int argc, char** argv);

// ---- Figures

// A figure with a target: the median counter of a benchmark, at most limit. Registered at
// static initialisation by the benchmark files, printed by main in the order registered.
struct Figure {
    std::string name;       // the summary's name, "startup-first-open-100k"; empty: none
    std::string what;       // a line for people
    std::string benchmark;  // "BM_StartupFirstOpen/100000"
    std::string counter;    // "ratio"
    double limit = 0;
    std::string unit;   // "x" or "B"
    std::string today;  // the figure when this set of targets was made
};
bool RegisterFigure(Figure figure);
// A figure printed for reference beside the ones with targets.
bool RegisterNote(Figure figure);

int Main(int argc, char** argv);

}  // namespace bench
