// The key press through the screen: the request, the work on the host's user-interface thread
// (the list's focus moves) and the state with the window's picture in the answer, over 100,000
// and over 100 relations in turns, beside a bare request of the same server on the same
// kept-alive connection. The picture paints only the rows in view, so the cost should not
// depend on the number of relations. And a state request to a host that forty clients
// trickle a byte a second to, against the same request to a quiet host.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "bench/BenchRig.h"
#include "tests/kestrum/screen/RawSocket.h"
#include "tests/proof/ScreenClient.h"

namespace bench {
namespace {

// One kept-alive connection that talks as the page's browser does: each request leaves in
// one write (a browser sends a small body with its head), and the answer is read as it
// arrives, with no wait before each read. Both the key press and the bare request go through
// it, so that the client's own cost is the same small floor on both sides.
class PageConnection {
  public:
    PageConnection(int port, std::string secret)
        : fd_(socket(AF_INET, SOCK_STREAM, 0)), port_(port), secret_(std::move(secret)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const int on = 1;
        if (fd_ < 0 || connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0)
            throw std::runtime_error("cannot connect to the screen");
    }
    ~PageConnection() { close(fd_); }
    PageConnection(const PageConnection&) = delete;
    PageConnection& operator=(const PageConnection&) = delete;

    // The answer's status; its body stays in Body() until the next request.
    int Ask(std::string_view method, std::string_view path, std::string_view body = {}) {
        request_.clear();
        request_.append(method).append(" ").append(path).append(" HTTP/1.1\r\nHost: 127.0.0.1:");
        request_.append(std::to_string(port_)).append("\r\nOrigin: http://127.0.0.1:");
        request_.append(std::to_string(port_)).append("\r\nKestrum-Tab-Secret: ").append(secret_);
        if (!body.empty()) {
            request_.append("\r\nContent-Type: application/json\r\nContent-Length: ");
            request_.append(std::to_string(body.size()));
        }
        request_.append("\r\n\r\n").append(body);
        for (std::string_view rest = request_; !rest.empty();) {
            const ssize_t sent = send(fd_, rest.data(), rest.size(), MSG_NOSIGNAL);
            if (sent <= 0) throw std::runtime_error("the screen closed the connection");
            rest.remove_prefix(static_cast<size_t>(sent));
        }
        answer_.clear();
        size_t headEnd = std::string::npos, length = 0;
        for (;;) {
            char buffer[65536];
            const ssize_t got = recv(fd_, buffer, sizeof buffer, 0);
            if (got <= 0) throw std::runtime_error("the screen closed the connection");
            answer_.append(buffer, static_cast<size_t>(got));
            if (headEnd == std::string::npos) {
                headEnd = answer_.find("\r\n\r\n");
                if (headEnd == std::string::npos) continue;
                headEnd += 4;
                const size_t field = answer_.find("Content-Length: ");
                if (field == std::string::npos || field > headEnd)
                    throw std::runtime_error("an answer without its length");
                length = std::stoul(answer_.substr(field + 16));
            }
            if (answer_.size() >= headEnd + length) break;
        }
        body_ = std::string_view(answer_).substr(headEnd, length);
        return std::stoi(answer_.substr(9, 3));
    }
    std::string_view Body() const { return body_; }

  private:
    int fd_;
    int port_;
    std::string secret_;
    std::string request_, answer_;
    std::string_view body_;
};

// The real kestrum-host with the relation window open.
class OpenWindow {
  public:
    explicit OpenWindow(int n)
        : host_(KESTRUM_HOST_PATH, DatabaseOf(n)),
          page_(host_.Port(), proof::ScreenClient(host_).Secret()) {
        if (page_.Ask("POST", "/api/open", R"({"entry":0,"since":-1})") != 200)
            throw std::runtime_error("the window did not open");
        window_ = proof::ScreenClient::WindowId(nlohmann::json::parse(page_.Body()));
    }
    // A key, sent as the page sends it: with the number of the pictures it holds, so that
    // the answer carries only their changes.
    double Key(int vk, Clock::time_point start) {
        return Input(R"({"type":"key","vk":)" + std::to_string(vk), start);
    }
    // A character typed into the focused edit, with its key, in one request.
    double Typed(char c, Clock::time_point start) {
        return Input(R"({"type":"key","vk":)" + std::to_string(static_cast<int>(c)) +
                         R"(,"text":")" + std::string(1, c) + "\"",
                     start);
    }
    // Alt with a key: the modify button's accelerator, untimed.
    void Accelerator(char letter) {
        Input(R"({"type":"key","alt":true,"vk":)" + std::to_string(static_cast<int>(letter)),
              Clock::now());
    }
    // The body of the last answer.
    size_t AnswerBytes() const { return page_.Body().size(); }
    // The page itself: through the server's gate, no work on the user-interface thread.
    double Bare(Clock::time_point start) {
        const int status = page_.Ask("GET", "/");
        const double seconds = SecondsSince(start);
        if (status != 200) throw std::runtime_error("the page was refused");
        return seconds;
    }

  private:
    double Input(const std::string& event, Clock::time_point start) {
        const std::string request = R"({"events":[)" + event + R"(,"window":)" +
                                    std::to_string(window_) + R"(}],"since":-1,"picture":)" +
                                    std::to_string(picture_) + "}";
        const int status = page_.Ask("POST", "/api/input", request);
        const double seconds = SecondsSince(start);
        if (status != 200) throw std::runtime_error("the input was refused");
        // Untimed: the number of the pictures the page now holds.
        const std::string_view body = page_.Body();
        const size_t at = body.find(R"("picture":)");
        if (at == std::string_view::npos)
            throw std::runtime_error("an answer without its pictures' number");
        picture_ = std::atoi(std::string(body.substr(at + 10, 12)).c_str());
        return seconds;
    }

    proof::ScreenHost host_;
    PageConnection page_;
    int window_ = 0;
    int picture_ = -1;
};

// Each key with the one that undoes it, so that every press moves the focus.
struct KeyPair {
    int there, back;
};
constexpr KeyPair kKeys[] = {
    {40, 38} /* Down, Up */, {34, 33} /* PgDn, PgUp */, {35, 36} /* End, Home */};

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
    std::vector<double> downBytes;
    Turns turns;
    turns.names = {"key_100k", "key_100", "bare_100k"};
    turns.evict = false;  // the caches are what the host's own work leaves them
    turns.prepare = [&](int iteration) {
        const KeyPair& pair = kKeys[(iteration / 2) % 3];
        vk = iteration % 2 == 0 ? pair.there : pair.back;
    };
    turns.sides = {[&](Clock::time_point start) {
                       const double seconds = large->Key(vk, start);
                       if (vk == 40) downBytes.push_back(static_cast<double>(large->AnswerBytes()));
                       return seconds;
                   },
                   [&](Clock::time_point start) { return small->Key(vk, start); },
                   [&](Clock::time_point start) { return large->Bare(start); }};
    try {
        TimeInTurns(state, turns);
        state.counters["down_answer_bytes"] = Median(downBytes);
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
    }
}
const bool registered = RegisterTurns("BM_ScreenKey", BM_ScreenKey, 100000, 901);

// A character typed into the field being modified, against the bare request. Untimed between
// the turns: the Backspace that takes it out again, so that the field never fills up.
void BM_ScreenTyped(benchmark::State& state) {
    std::unique_ptr<OpenWindow> window;
    try {
        window = std::make_unique<OpenWindow>(100000);
        window->Accelerator('M');  // 修改: the focus goes into the fields
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
        for (auto _ : state) {
        }
        return;
    }
    Turns turns;
    turns.names = {"typed_100k", "bare_100k"};
    turns.evict = false;
    turns.prepare = [&](int) { window->Key(8, Clock::now()); };
    turns.sides = {[&](Clock::time_point start) { return window->Typed('A', start); },
                   [&](Clock::time_point start) { return window->Bare(start); }};
    try {
        TimeInTurns(state, turns);
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
    }
}
const bool typedRegistered = RegisterTurns("BM_ScreenTyped", BM_ScreenTyped, 100000, 901);

// ---- Slow clients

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

const bool figures[] = {
    RegisterFigure({"key-100k-over-100", "key press through the screen, 100,000 / 100 relations",
                    "BM_ScreenKey/100000", "ratio", 1.10, "x", "0.96-1.12x"}),
    RegisterFigure({"key-over-bare-request", "key press at 100,000 / bare request, same connection",
                    "BM_ScreenKey/100000", "ratio_bare_100k", 2.0, "x", "-"}),
    // Without a summary name: printed with their targets, not among the figures for scripts.
    RegisterFigure({"", "state request while 40 clients trickle, busy / quiet host",
                    "BM_ScreenSlowClients", "ratio", 2.0, "x", "-"}),
    RegisterFigure({"", "  slowest answer while they trickle", "BM_ScreenSlowClients", "worst_ms",
                    1000, "ms", "-"}),
    RegisterFigure({"typed-char-over-bare-request",
                    "typed character at 100,000 / bare request, same connection",
                    "BM_ScreenTyped/100000", "ratio", 2.0, "x", "-"}),
    RegisterFigure({"key-down-answer-bytes", "answer to Down at 100,000, median body",
                    "BM_ScreenKey/100000", "down_answer_bytes", 2048, "B", "-"}),
    RegisterNote({"", "key press at 100,000", "BM_ScreenKey/100000", "key_100k_ms", 0, "ms", ""}),
    RegisterNote({"", "bare request", "BM_ScreenKey/100000", "bare_100k_ms", 0, "ms", ""}),
};

}  // namespace
}  // namespace bench
