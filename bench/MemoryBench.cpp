// Memory: the peak resident growth per relation while the window opens over 100,000 and
// 1,000,000 relations, each measured in a fresh child process so that no memory freed by
// earlier work is reused unseen; beside it the raw fetches of the same rows.
#include <cstring>
#include <fstream>
#include <memory>

#include "bench/BenchRig.h"
#include "platform/ui/TForm.h"

namespace bench {
namespace {

long StatusKb(const char* key) {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(key, 0) == 0) return std::stol(line.substr(std::strlen(key)));
    }
    return -1;
}

// Peak resident growth while f runs, in bytes: the peak is reset first.
template <class F>
double PeakGrowth(F&& f) {
    std::ofstream("/proc/self/clear_refs") << "5";
    const long before = StatusKb("VmRSS:");
    f();
    return static_cast<double>(StatusKb("VmHWM:") - before) * 1024;
}

// The window stays open while its growth is read: what it holds is what it costs.
const bool childWindow = RegisterChild("memory-window", [](const std::vector<std::string>& args) {
    const int n = std::stoi(args.at(1));
    proof::HostRig host(proof::HostSettings(args.at(0)),
                        std::make_shared<proof::RecordingPresentation>());
    plat::TForm* window = nullptr;
    const double growth =
        PeakGrowth([&] { window = host.Modules().CreateModuleWindow(host.Module()); });
    if (proof::WindowUser(window).RowCount() != n)
        throw std::runtime_error("the window did not list its rows");
    return growth / n;
});
const bool childLean = RegisterChild("memory-lean", [](const std::vector<std::string>& args) {
    const int n = std::stoi(args.at(1));
    RawDb raw(args.at(0));
    uint64_t checksum = 0;
    int rows = 0;
    const double growth = PeakGrowth([&] { rows = LeanFetch(raw.db, &checksum); });
    if (rows != n) throw std::runtime_error("wrong row count");
    return growth / n;
});
const bool childCopying = RegisterChild("memory-copying", [](const std::vector<std::string>& args) {
    const int n = std::stoi(args.at(1));
    RawDb raw(args.at(0));
    CopiedRows rows;
    const double growth = PeakGrowth([&] { rows = CopyingFetch(raw.db); });
    if (rows.Rows() != n) throw std::runtime_error("wrong row count");
    return growth / n;
});

void BM_Memory(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const std::vector<std::string> args{DatabaseOf(n), std::to_string(n)};
    Turns turns;
    turns.names = {"window", "lean", "copying"};
    turns.evict = false;
    turns.times = false;
    turns.scale = 1;
    turns.suffix = "_bytes";
    turns.sides = {[&](Clock::time_point) { return RunChild("memory-window", args); },
                   [&](Clock::time_point) { return RunChild("memory-lean", args); },
                   [&](Clock::time_point) { return RunChild("memory-copying", args); }};
    try {
        TimeInTurns(state, turns);
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
    }
}
const bool registered[] = {RegisterTurns("BM_Memory", BM_Memory, 100000, 7),
                           RegisterTurns("BM_Memory", BM_Memory, 1000000, 5)};

const bool figures[] = {
    RegisterFigure({"bytes-per-row-100k", "peak resident growth per relation, 100,000",
                    "BM_Memory/100000", "window_bytes", 150, "B", "344 B"}),
    RegisterFigure({"bytes-per-row-1m", "peak resident growth per relation, 1,000,000",
                    "BM_Memory/1000000", "window_bytes", 100, "B", "107 B"}),
    RegisterNote({"", "  (lean fetch, 100,000)", "BM_Memory/100000", "lean_bytes", 0, "B", ""}),
    RegisterNote(
        {"", "  (copying fetch, 100,000)", "BM_Memory/100000", "copying_bytes", 0, "B", ""}),
    RegisterNote({"", "  (lean fetch, 1,000,000)", "BM_Memory/1000000", "lean_bytes", 0, "B", ""}),
    RegisterNote(
        {"", "  (copying fetch, 1,000,000)", "BM_Memory/1000000", "copying_bytes", 0, "B", ""}),
};

}  // namespace
}  // namespace bench
