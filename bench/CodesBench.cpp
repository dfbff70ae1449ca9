// Input codes: getpym plus getwbm of a seed name as the window calls them, the host's lookup
// alone, and the dictionaries' loading with the first request in a fresh process.
#include <memory>

#include "bench/BenchRig.h"
#include "host/HostObjects.h"
#include "kestrum/database/RelationTable.h"
#include "platform/automation/Variant.h"
#include "platform/text/CodePage.h"

namespace bench {
namespace {

// As the window asks: the module's typed calls through the automation object.
void BM_Codes(benchmark::State& state) {
    proof::HostRig host(proof::HostSettings(DatabaseOf(100)),
                        std::make_shared<proof::RecordingPresentation>());
    const pelmora::HostFuncStorage funcs(plat::CreateOleObject("Kestrum.FuncStorage"));
    std::vector<std::string> names;
    for (const kestrum::StandardRelation& r : kestrum::StandardRelations())
        names.push_back(plat::Utf8ToAnsi(r.name));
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
    for (const kestrum::StandardRelation& r : kestrum::StandardRelations())
        names.emplace_back(r.name);
    size_t i = 0;
    for (auto _ : state) {
        const std::string& name = names[i++ % names.size()];
        benchmark::DoNotOptimize(codes->Pinyin(name));
        benchmark::DoNotOptimize(codes->Wubi(name));
    }
}
BENCHMARK(BM_CodesLookup)->Unit(benchmark::kMicrosecond);

// A fresh process loads the input codes as the host does (from its cache once the first turn
// has made it) and answers its first request.
const bool childFirst = RegisterChild("codes-first", [](const std::vector<std::string>&) {
    const Clock::time_point start = Clock::now();
    const kestrum::Settings defaults =
        kestrum::DefaultSettings(kestrum::HostPaths::FromEnvironment());
    const auto codes = kestrum::InputCodes::Load(defaults.pinyinDictionary, defaults.wubiDictionary,
                                                 defaults.codesCache);
    const std::string name(kestrum::StandardRelations().front().name);
    benchmark::DoNotOptimize(codes->Pinyin(name));
    benchmark::DoNotOptimize(codes->Wubi(name));
    return SecondsSince(start);
});

void BM_CodesFirstRequest(benchmark::State& state) {
    Turns turns;
    turns.names = {"first"};
    turns.evict = false;
    turns.sides = {[](Clock::time_point) { return RunChild("codes-first", {}); }};
    try {
        TimeInTurns(state, turns);
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
    }
}
const bool registered = RegisterTurns("BM_CodesFirstRequest", BM_CodesFirstRequest, 1, 15);

const bool figures[] = {
    RegisterNote({"", "getpym + getwbm per seed name", "BM_Codes", "us", 0, "us", ""}),
    RegisterNote({"", "  (the host's lookup alone)", "BM_CodesLookup", "us", 0, "us", ""}),
    RegisterNote({"", "dictionaries loaded and the first request answered, fresh process",
                  "BM_CodesFirstRequest/1", "first_ms", 0, "ms", ""}),
};

}  // namespace
}  // namespace bench
