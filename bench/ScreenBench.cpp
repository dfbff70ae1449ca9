// The key press through the screen: the request, the work on the host's user-interface thread
// (the list's focus moves) and the state with the window's picture in the answer, over 100,000
// and over 100 relations in turns, beside a bare request of the same server on the same
// kept-alive connection. The picture paints only the rows in view, so the cost should not
// depend on the number of relations.
#include <memory>

#include "bench/BenchRig.h"
#include "tests/proof/ScreenClient.h"

namespace bench {
namespace {

// The real kestrum-host with the relation window open.
class OpenWindow {
public:
    explicit OpenWindow(int n) : host_(KESTRUM_HOST_PATH, DatabaseOf(n)), client_(host_) {
        const proof::Reply opened = client_.Post("/api/open", nlohmann::json{{"entry", 0}, {"since", -1}});
        if (opened.status != 200) throw std::runtime_error("the window did not open");
        window_ = proof::ScreenClient::WindowId(opened.Json());
    }
    double Key(int vk, Clock::time_point start) {
        const nlohmann::json request{{"events", {{{"window", window_}, {"type", "key"}, {"vk", vk}}}},
                                     {"since", -1}};
        const proof::Reply reply = client_.Post("/api/input", request);
        const double seconds = SecondsSince(start);
        if (reply.status != 200) throw std::runtime_error("the key press was refused");
        return seconds;
    }
    // The page itself: through the server's gate, no work on the user-interface thread.
    double Bare(Clock::time_point start) {
        const proof::Reply reply = client_.Get("/");
        const double seconds = SecondsSince(start);
        if (reply.status != 200) throw std::runtime_error("the page was refused");
        return seconds;
    }

private:
    proof::ScreenHost host_;
    proof::ScreenClient client_;
    int window_ = 0;
};

// Each key with the one that undoes it, so that every press moves the focus.
struct KeyPair {
    int there, back;
};
constexpr KeyPair kKeys[] = {{40, 38} /* Down, Up */, {34, 33} /* PgDn, PgUp */, {35, 36} /* End, Home */};

void BM_ScreenKey(benchmark::State& state) {
    std::unique_ptr<OpenWindow> large, small;
    try {
        large = std::make_unique<OpenWindow>(100000);
        small = std::make_unique<OpenWindow>(100);
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
        for (auto _ : state) {
        }
        return;
    }
    int vk = 0;
    Turns turns;
    turns.names = {"key_100k", "key_100", "bare_100k"};
    turns.evict = false;  // the caches are what the host's own work leaves them
    turns.prepare = [&](int iteration) {
        const KeyPair& pair = kKeys[(iteration / 2) % 3];
        vk = iteration % 2 == 0 ? pair.there : pair.back;
    };
    turns.sides = {[&](Clock::time_point start) { return large->Key(vk, start); },
                   [&](Clock::time_point start) { return small->Key(vk, start); },
                   [&](Clock::time_point start) { return large->Bare(start); }};
    try {
        TimeInTurns(state, turns);
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
    }
}
const bool registered = RegisterTurns("BM_ScreenKey", BM_ScreenKey, 100000, 901);

const bool figures[] = {
    RegisterFigure({"key-100k-over-100", "key press through the screen, 100,000 / 100 relations",
                    "BM_ScreenKey/100000", "ratio", 1.10, "x", "0.96-1.12x"}),
    RegisterFigure({"key-over-bare-request", "key press at 100,000 / bare request, same connection",
                    "BM_ScreenKey/100000", "ratio_bare_100k", 2.0, "x", "-"}),
    RegisterNote({"", "key press at 100,000", "BM_ScreenKey/100000", "key_100k_ms", 0, "ms", ""}),
    RegisterNote({"", "bare request", "BM_ScreenKey/100000", "bare_100k_ms", 0, "ms", ""}),
};

}  // namespace
}  // namespace bench
