// The screen's HTTP server: access checks, routes, and the hand-over of each request to the
// user-interface thread.
#include "kestrum/screen/ScreenServer.h"

#include <httplib.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include "kestrum/screen/HelpTopic.h"
#include "kestrum/screen/WebAssets.h"
#include "kestrum/screen/WindowInput.h"

namespace kestrum::screen {

using httplib::Request;
using httplib::Response;
using HandlerResponse = httplib::Server::HandlerResponse;
using nlohmann::json;

ScreenError::~ScreenError() = default;

namespace {

constexpr const char* kPagePolicy =
    "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
    "connect-src 'self'; frame-ancestors 'none'; base-uri 'none'; form-action 'none'";
// Help pages carry their own styles and never run scripts.
constexpr const char* kHelpPolicy =
    "default-src 'none'; style-src 'unsafe-inline'; img-src 'self' data:; frame-ancestors 'none'";

void SecurityHeaders(Response& res, const char* policy) {
    res.set_header("Cache-Control", "no-store");
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("Referrer-Policy", "no-referrer");
    res.set_header("X-Frame-Options", "DENY");
    res.set_header("Content-Security-Policy", policy);
}

void Refuse(Response& res, int status, const std::string& reason) {
    res.status = status;
    res.set_content("kestrum-host: " + reason + "\n", "text/plain; charset=utf-8");
}

std::string Dump(const json& value) {
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string HelpContentType(const std::filesystem::path& file) {
    const std::string extension = file.extension().string();
    if (extension == ".htm" || extension == ".html") return "text/html; charset=utf-8";
    if (extension == ".css") return "text/css; charset=utf-8";
    if (extension == ".txt") return "text/plain; charset=utf-8";
    if (extension == ".png") return "image/png";
    if (extension == ".gif") return "image/gif";
    if (extension == ".jpg" || extension == ".jpeg") return "image/jpeg";
    if (extension == ".svg") return "image/svg+xml";
    return "application/octet-stream";
}

bool IsJson(const Request& req) {
    const std::string type = req.get_header_value("Content-Type");
    return type == "application/json" || type.rfind("application/json;", 0) == 0;
}

}  // namespace

struct ScreenServer::Impl {
    UiQueue& ui;
    ScreenModel& model;
    AccessGate& gate;
    ScreenServerOptions options;
    httplib::Server http;
    std::thread listener;
    std::atomic<bool> listenEnded{false};
    int port = 0;

    Impl(UiQueue& u, ScreenModel& m, AccessGate& g, ScreenServerOptions o)
        : ui(u), model(m), gate(g), options(std::move(o)) {}

    HandlerResponse Gate(const Request& req, Response& res) {
        SecurityHeaders(res, kPagePolicy);
        if (!gate.IsOwnHost(req.get_header_value("Host"))) {
            Refuse(res, 403, "this screen answers only to 127.0.0.1:" + std::to_string(port));
            return HandlerResponse::Handled;
        }
        if (!gate.IsOwnOrigin(req.get_header_value("Origin")) ||
            !AccessGate::IsOwnFetchSite(req.get_header_value("Sec-Fetch-Site"))) {
            Refuse(res, 403, "requests from other sites are refused");
            return HandlerResponse::Handled;
        }
        if (req.method == "GET" && req.path == "/" && req.has_param("token")) {
            if (!gate.IsToken(req.get_param_value("token"))) {
                Refuse(res, 403, "this is not the token of the running host");
                return HandlerResponse::Handled;
            }
            // The token leaves the address bar at once; the session cookie stands for it.
            res.set_header("Set-Cookie", gate.SessionCookie());
            res.set_redirect("/", 303);
            return HandlerResponse::Handled;
        }
        if (!gate.HasSession(req.get_header_value("Cookie"))) {
            Refuse(res, 403,
                   "open the address that kestrum-host printed when it started (it holds the "
                   "access token)");
            return HandlerResponse::Handled;
        }
        if (req.method == "POST" && req.get_header_value("Origin").empty()) {
            Refuse(res, 403, "a request that changes something must name its origin");
            return HandlerResponse::Handled;
        }
        if (req.method == "POST" && !IsJson(req)) {
            Refuse(res, 415, "requests carry JSON");
            return HandlerResponse::Handled;
        }
        return HandlerResponse::Unhandled;
    }

    // Runs the model's work on the user-interface thread and answers with its JSON.
    void OnUiThread(Response& res, std::function<json()> work) {
        UiQueue::Answer<std::string> answer;
        try {
            answer = ui.Call<std::string>([work = std::move(work)] { return Dump(work()); },
                                          options.uiTimeout);
        } catch (const BadInput& error) {
            return Refuse(res, 400, error.what());
        } catch (const json::exception& error) {
            return Refuse(res, 400, error.what());
        } catch (const std::exception& error) {
            return Refuse(res, 500, error.what());
        }
        if (!answer.value) {
            res.set_header("Retry-After", "1");
            return Refuse(res, 503,
                          answer.failure == UiQueue::Failure::TimedOut
                              ? "the host's user-interface thread is busy; try again"
                              : "the host is stopping");
        }
        res.set_content(*answer.value, "application/json; charset=utf-8");
    }

    // The tab a request comes from, as the page names it (ScreenModel::Claim).
    static std::string TabOf(const Request& req) { return req.get_header_value("X-Kestrum-Tab"); }

    // A POST whose JSON body the model answers, when it comes from the tab that drives the
    // screen.
    void Post(const char* path, std::function<json(ScreenModel&, const json&)> answer) {
        http.Post(path, [this, answer](const Request& req, Response& res) {
            json body;
            try {
                body = json::parse(req.body);
            } catch (const json::exception& error) {
                return Refuse(res, 400, std::string("the body is not JSON: ") + error.what());
            }
            if (!body.is_object()) return Refuse(res, 400, "the body must be a JSON object");
            OnUiThread(res, [this, answer, body = std::move(body), tab = TabOf(req)] {
                if (!model.Drives(tab)) return ScreenModel::Elsewhere();
                json state = answer(model, body);
                // The quit, or the answer to its question: Run returns after this task, and
                // the answer still goes out.
                if (model.Quitting()) ui.Quit();
                return state;
            });
        });
    }

    void Routes() {
        // cpp-httplib's default options add SO_REUSEPORT, with which a second host would
        // share the port without a word. SO_REUSEADDR alone lets a restart reuse it at once.
        http.set_socket_options([](socket_t socket) {
            const int on = 1;
            setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        });
        // An answer is written in pieces (headers, then the body); with Nagle's algorithm the
        // body would wait for the page's delayed acknowledgement of the headers, some 40 ms
        // on every request of a kept-alive connection, that is on every key press.
        http.set_tcp_nodelay(true);
        // An idle kept-alive connection (a browser always holds one) is only let go when its
        // wait for the next request times out, and stopping waits for that: with the library's
        // 5 s the host took 5 s to stop. A reconnection on the loopback costs next to nothing.
        http.set_keep_alive_timeout(1);
        http.set_payload_max_length(options.maxBody);
        http.set_pre_routing_handler(
            [this](const Request& req, Response& res) { return Gate(req, res); });

        http.Get("/", [](const Request&, Response& res) { ServeAsset("index.html", res); });
        http.Get(R"(/([A-Za-z0-9_-]+\.(?:js|css|svg|png)))",
                 [](const Request& req, Response& res) { ServeAsset(req.matches[1].str(), res); });
        http.Get("/api/state", [this](const Request& req, Response& res) {
            int since = -1;
            try {
                if (req.has_param("since")) since = std::stoi(req.get_param_value("since"));
            } catch (const std::exception&) {
                return Refuse(res, 400, "\"since\" must be an integer");
            }
            OnUiThread(res, [this, since, tab = TabOf(req)] {
                return model.Drives(tab) ? model.State(since) : ScreenModel::Elsewhere();
            });
        });
        http.Post("/api/claim", [this](const Request& req, Response& res) {
            OnUiThread(res, [this, tab = TabOf(req)] { return model.Claim(tab); });
        });
        Post("/api/open", [](ScreenModel& m, const json& body) { return m.Open(body); });
        Post("/api/input", [](ScreenModel& m, const json& body) { return m.Input(body); });
        Post("/api/dismiss", [](ScreenModel& m, const json& body) { return m.Dismiss(body); });
        Post("/api/quit", [](ScreenModel& m, const json&) { return m.Quit(); });
        http.Get(R"(/help/(.+))", [this](const Request& req, Response& res) {
            ServeHelp(req.matches[1].str(), res);
        });
    }

    static void ServeAsset(const std::string& name, Response& res) {
        const WebAsset* asset = FindWebAsset(name);
        if (!asset) return Refuse(res, 404, "no such file");
        res.set_content(std::string(asset->body), std::string(asset->contentType));
    }

    void ServeHelp(const std::string& topic, Response& res) {
        const std::optional<std::filesystem::path> file =
            ResolveHelpTopic(options.helpFolder, topic);
        if (!file) return Refuse(res, 404, "the help folder has no topic \"" + topic + "\"");
        std::ifstream in(*file, std::ios::binary);
        std::ostringstream content;
        content << in.rdbuf();
        if (!in) return Refuse(res, 500, "the help topic \"" + topic + "\" cannot be read");
        res.headers.erase("Content-Security-Policy");
        res.set_header("Content-Security-Policy", kHelpPolicy);
        res.set_content(content.str(), HelpContentType(*file));
    }
};

ScreenServer::ScreenServer(UiQueue& ui, ScreenModel& model, AccessGate& gate,
                           ScreenServerOptions options)
    : impl_(std::make_unique<Impl>(ui, model, gate, std::move(options))) {
    impl_->Routes();
}

ScreenServer::~ScreenServer() {
    Stop();
}

void ScreenServer::Start() {
    Impl& s = *impl_;
    if (s.options.port == 0) {
        s.port = s.http.bind_to_any_port("127.0.0.1");
        if (s.port <= 0) throw ScreenError("cannot listen on any port of 127.0.0.1");
    } else {
        if (!s.http.bind_to_port("127.0.0.1", s.options.port)) {
            throw ScreenError("cannot listen on 127.0.0.1:" + std::to_string(s.options.port) +
                              ": the port is taken (is another kestrum-host running?); choose "
                              "another one with --port or [screen] port in the settings file");
        }
        s.port = s.options.port;
    }
    s.gate.SetPort(s.port);
    s.listener = std::thread([&s] {
        s.http.listen_after_bind();
        s.listenEnded = true;
    });
    // cpp-httplib 0.11 has no wait_until_ready(): the flag goes up once it accepts.
    while (!s.http.is_running() && !s.listenEnded)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!s.http.is_running()) {
        s.listener.join();
        throw ScreenError("the screen stopped at once on 127.0.0.1:" + std::to_string(s.port));
    }
}

int ScreenServer::Port() const {
    return impl_->port;
}

void ScreenServer::Stop() {
    if (!impl_->listener.joinable()) return;
    impl_->http.stop();
    impl_->listener.join();
}

}  // namespace kestrum::screen
