// The screen's HTTP server: who may ask (the access step, on each request's head), what can
// be asked (the route table), and the hand-over of each request to the user-interface thread.
#include "kestrum/screen/transport/ScreenServer.h"

#include <fstream>
#include <limits>
#include <sstream>
#include <system_error>

#include "kestrum/screen/page/WebAssets.h"
#include "kestrum/screen/protocol/WindowInput.h"
#include "kestrum/screen/session/HelpTopic.h"
#include "kestrum/screen/transport/HttpConnections.h"
#include "kestrum/screen/transport/WaitingAnswers.h"

namespace kestrum::screen {

using nlohmann::json;

ScreenError::~ScreenError() = default;

namespace {

constexpr const char* kPagePolicy =
    "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
    "connect-src 'self'; frame-ancestors 'none'; base-uri 'none'; form-action 'none'";
// Help pages carry their own styles and never run scripts.
constexpr const char* kHelpPolicy =
    "default-src 'none'; style-src 'unsafe-inline'; img-src 'self' data:; frame-ancestors 'none'";

HttpResponse Answer(int status, std::string body, std::string contentType,
                    const char* policy = kPagePolicy) {
    HttpResponse res;
    res.status = status;
    res.Set("Content-Type", std::move(contentType));
    res.Set("Cache-Control", "no-store");
    res.Set("X-Content-Type-Options", "nosniff");
    res.Set("Referrer-Policy", "no-referrer");
    res.Set("X-Frame-Options", "DENY");
    res.Set("Content-Security-Policy", policy);
    res.body = std::move(body);
    return res;
}

HttpResponse Refuse(int status, const std::string& reason) {
    return Answer(status, "kestrum-host: " + reason + "\n", "text/plain; charset=utf-8");
}

HttpResponse Json(std::string body) {
    return Answer(200, std::move(body), "application/json; charset=utf-8");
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

bool IsJson(const HttpRequest& req) {
    const std::string_view type = req.Header("Content-Type");
    return type == "application/json" || type.substr(0, 17) == "application/json;";
}

// Percent-decoding of a path segment; nothing for a broken escape.
std::optional<std::string> DecodeSegment(std::string_view text) {
    const auto hex = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string decoded;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            decoded += text[i];
            continue;
        }
        if (i + 2 >= text.size() || hex(text[i + 1]) < 0 || hex(text[i + 2]) < 0)
            return std::nullopt;
        decoded += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
        i += 2;
    }
    return decoded;
}

// A query's count ("since", the last note the page has seen; "picture", the pictures it
// holds), -1 for none. Strict: the whole text is a decimal integer in range.
int ParseCount(const char* name, const std::optional<std::string>& text) {
    if (!text) return -1;
    const std::string& digits = *text;
    size_t at = digits.size() > 1 && digits[0] == '-' ? 1 : 0;
    bool numeric = at < digits.size();
    for (size_t i = at; i < digits.size(); ++i) numeric &= digits[i] >= '0' && digits[i] <= '9';
    if (!numeric)
        throw BadInput(std::string("\"") + name + "\" must be an integer, not \"" + digits + "\"");
    long long value = 0;
    for (size_t i = at; i < digits.size() && value <= 1LL << 40; ++i)
        value = value * 10 + (digits[i] - '0');
    if (at == 1) value = -value;
    if (value < -1 || value > std::numeric_limits<int>::max())
        throw BadInput(std::string("\"") + name + "\" " + digits +
                       " is out of range (-1 to 2147483647)");
    return static_cast<int>(value);
}

// The longest tab name the page may give (ScreenModel::Claim takes no longer one).
constexpr size_t kMaxTabName = 64;
// The token exchange's body is "{}": it needs no more room than this.
constexpr size_t kExchangeBody = 1024;

// How much body a route takes.
enum class Body {
    None,      // a GET: a body is refused at the head
    Exchange,  // the token exchange's: kExchangeBody
    Request,   // a page's request: the server's limit
};

// What a route asks of a request beyond the checks that every request passes.
enum class Proof {
    None,        // the page's own files: public, and they tell nothing of the host's state
    Token,       // the printed token, in the Kestrum-Token header
    Tab,         // a tab secret, in the Kestrum-Tab-Secret header
    HelpTicket,  // a ticket as the path's first segment after /help/
};

}  // namespace

struct ScreenServer::Impl {
    UiQueue& ui;
    ScreenModel& model;
    AccessGate& gate;
    ScreenServerOptions options;
    std::unique_ptr<HttpConnections> http;
    // Shared with the tasks posted to the thread, which may run after the server has gone.
    std::shared_ptr<WaitingAnswers> waiting;
    int port = 0;

    struct Route {
        const char* method;
        std::string_view path;  // exact, or a prefix when it ends with '*'
        Proof proof;
        Body body;
        void (Impl::*serve)(const HttpRequest&, const Responder&);
    };
    static const Route kRoutes[];

    Impl(UiQueue& u, ScreenModel& m, AccessGate& g, ScreenServerOptions o)
        : ui(u), model(m), gate(g), options(std::move(o)) {
        HttpLimits limits;
        limits.headTimeout = options.headTimeout;
        limits.maxBody = options.maxBody;
        limits.maxConnections = options.maxConnections;
        waiting = std::make_shared<WaitingAnswers>(
            [](const Responder& res, std::string body) { res.Send(Json(std::move(body))); },
            options.waitingMoment);
        http = std::make_unique<HttpConnections>(
            limits, [this](const HttpRequest& head) { return Admit(head); },
            [this](HttpRequest req, Responder res) { Handle(std::move(req), std::move(res)); });
    }

    static bool Matches(std::string_view pattern, std::string_view path) {
        if (!pattern.empty() && pattern.back() == '*') {
            pattern.remove_suffix(1);
            return path.substr(0, pattern.size()) == pattern;
        }
        return path == pattern;
    }

    // The route for the method and path; nothing for none. knownPath tells whether some
    // route takes the path with another method.
    static const Route* Find(const HttpRequest& req, bool* knownPath = nullptr);

    // ---- Who may ask: every request's head, before any of its body is read.

    static std::string_view HelpTicketOf(std::string_view path) {
        path.remove_prefix(std::string_view("/help/").size());
        return path.substr(0, path.find('/'));
    }

    size_t BodyLimit(Body body) const {
        switch (body) {
            case Body::None:
                break;
            case Body::Exchange:
                return kExchangeBody;
            case Body::Request:
                return options.maxBody;
        }
        return 0;
    }

    // The page itself opened in a tab, from wherever the browser came: it holds nothing, and
    // every request its script then makes is the screen's own.
    static bool IsPageOpening(const HttpRequest& req) {
        return req.method == "GET" && req.path == "/" &&
               AccessGate::IsTopLevelNavigation(req.Header("Sec-Fetch-Mode"),
                                                req.Header("Sec-Fetch-Dest"));
    }

    Admission Admit(const HttpRequest& req) {
        Admission admission;
        if (!gate.IsOwnHost(req.Header("Host"))) {
            admission.refusal =
                Refuse(403, "this screen answers only to 127.0.0.1:" + std::to_string(port));
            return admission;
        }
        if (!gate.IsOwnOrigin(req.Header("Origin")) ||
            !(AccessGate::IsOwnFetchSite(req.Header("Sec-Fetch-Site")) || IsPageOpening(req))) {
            admission.refusal = Refuse(403, "requests from other sites are refused");
            return admission;
        }
        // The tab secret (with the name of the tab it was issued to) or the token, on any
        // request, proves the connection: it is kept before every connection that has shown
        // neither.
        const bool tab = gate.IsTab(req.Header(AccessGate::kTabSecretHeader), TabOf(req));
        admission.proven = tab || gate.IsToken(req.Header(AccessGate::kTokenHeader));
        bool knownPath = false;
        const Route* route = Find(req, &knownPath);
        admission.refusal = Check(req, route, knownPath, tab);
        if (route) admission.maxBody = BodyLimit(route->body);
        return admission;
    }

    // The refusal of an admitted request's head, if any.
    std::optional<HttpResponse> Check(const HttpRequest& req, const Route* route, bool knownPath,
                                      bool tab) const {
        if (!route) {
            if (!knownPath) return Refuse(404, "no such file");
            return Refuse(405, "this method is not served here");
        }
        switch (route->proof) {
            case Proof::None:
                break;
            case Proof::Token:
                // Checked here, on the head: a wrong token never gets as far as its body.
                if (req.Header(AccessGate::kTokenHeader).empty())
                    return Refuse(401, "opening a tab needs the token of the printed address");
                if (!gate.IsToken(req.Header(AccessGate::kTokenHeader)))
                    return Refuse(403, "this is not the token of the running host");
                if (TabOf(req).size() > kMaxTabName)
                    return Refuse(400, "a tab's name has at most 64 bytes");
                break;
            case Proof::Tab:
                if (!tab) {
                    return Refuse(401,
                                  "open the address that kestrum-host printed when it started (it "
                                  "holds the access token)");
                }
                break;
            case Proof::HelpTicket:
                if (!gate.IsHelpTicket(HelpTicketOf(req.path))) {
                    return Refuse(401,
                                  "this address of a help topic has run out; open the topic from "
                                  "its window again (F1)");
                }
                break;
        }
        if (req.method == "POST" && req.Header("Origin").empty())
            return Refuse(403, "a request that changes something must name its origin");
        if (req.method == "POST" && !IsJson(req)) return Refuse(415, "requests carry JSON");
        return std::nullopt;
    }

    // ---- What is asked: the whole request, admitted.

    void Handle(HttpRequest req, Responder res) {
        const Route* route = Find(req);
        if (!route) return res.Send(Refuse(404, "no such file"));  // Admit let none such in
        (this->*route->serve)(req, res);
    }

    void Page(const HttpRequest&, const Responder& res) { res.Send(Asset("index.html")); }

    void File(const HttpRequest& req, const Responder& res) { res.Send(Asset(req.path.substr(1))); }

    static HttpResponse Asset(const std::string& name) {
        const WebAsset* asset = FindWebAsset(name);
        if (!asset) return Refuse(404, "no such file");
        return Answer(200, std::string(asset->body), std::string(asset->contentType));
    }

    void OpenTab(const HttpRequest& req, const Responder& res) {
        const std::optional<std::string> secret =
            gate.OpenTab(req.Header(AccessGate::kTokenHeader), TabOf(req));
        if (!secret) return res.Send(Refuse(403, "this is not the token of the running host"));
        res.Send(Json(Dump(json{{"secret", *secret}})));
    }

    void State(const HttpRequest& req, const Responder& res) {
        int since = -1, picture = -1;
        try {
            since = ParseCount("since", req.Param("since"));
            picture = ParseCount("picture", req.Param("picture"));
        } catch (const BadInput& error) {
            return res.Send(Refuse(400, error.what()));
        }
        // While the thread waits for a database, the request is answered from the last
        // picture (WaitingAnswers.h).
        const uint64_t ticket = waiting->Hold(res, TabOf(req), since);
        OnUiThread(
            res,
            [&model = model, since, picture,
             tab = TabOf(req)](const ScreenModel::HelpAddress& help) {
                return model.Drives(tab) ? model.StateText(since, help, picture)
                                         : ScreenModel::ElsewhereText();
            },
            TabOf(req), ticket);
    }

    // The tab a request comes from, as the page names it (ScreenModel::Claim).
    static std::string TabOf(const HttpRequest& req) {
        return std::string(req.Header(AccessGate::kTabNameHeader));
    }

    // A POST whose JSON body the model answers, when it comes from the tab that drives the
    // screen.
    template <std::string (ScreenModel::*Call)(const json&, const ScreenModel::HelpAddress&)>
    void Post(const HttpRequest& req, const Responder& res) {
        json body;
        try {
            body = json::parse(req.body);
        } catch (const json::exception& error) {
            return res.Send(Refuse(400, std::string("the body is not JSON: ") + error.what()));
        }
        if (!body.is_object()) return res.Send(Refuse(400, "the body must be a JSON object"));
        OnUiThread(
            res,
            [&model = model, &ui = ui, body = std::move(body),
             tab = TabOf(req)](const ScreenModel::HelpAddress& help) {
                if (!model.Drives(tab)) return ScreenModel::ElsewhereText();
                std::string state = (model.*Call)(body, help);
                // The quit, or the answer to its question: Run returns after this task, and the
                // answer still goes out.
                if (model.Quitting()) ui.Quit();
                return state;
            },
            TabOf(req));
    }

    void Quit(const HttpRequest& req, const Responder& res) {
        OnUiThread(
            res,
            [&model = model, &ui = ui, tab = TabOf(req)](const ScreenModel::HelpAddress& help) {
                if (!model.Drives(tab)) return ScreenModel::ElsewhereText();
                std::string state = model.QuitText(help);
                if (model.Quitting()) ui.Quit();
                return state;
            },
            TabOf(req));
    }

    // The tab that asks takes the screen over from any other.
    void Claim(const HttpRequest& req, const Responder& res) {
        OnUiThread(
            res,
            [&model = model, tab = TabOf(req)](const ScreenModel::HelpAddress& help) {
                return model.ClaimText(tab, help);
            },
            TabOf(req));
    }

    void Help(const HttpRequest& req, const Responder& res) {
        std::string_view rest =
            std::string_view(req.path).substr(std::string_view("/help/").size());
        rest.remove_prefix(std::min(rest.find('/'), rest.size()));
        const std::optional<std::string> topic =
            rest.empty() ? std::nullopt : DecodeSegment(rest.substr(1));
        const std::optional<std::filesystem::path> file =
            topic ? ResolveHelpTopic(options.helpFolder, *topic) : std::nullopt;
        if (!file) {
            return res.Send(Refuse(404, "the help folder has no topic \"" +
                                            std::string(topic ? *topic : rest) + "\""));
        }
        std::ifstream in(*file, std::ios::binary);
        std::ostringstream content;
        content << in.rdbuf();
        if (!in) return res.Send(Refuse(500, "the help topic \"" + *topic + "\" cannot be read"));
        res.Send(Answer(200, content.str(), HelpContentType(*file), kHelpPolicy));
    }

    // Runs the model's work for tab on the user-interface thread and answers with its JSON
    // text, or with 503 when the thread does not answer in time. The work gets the addresses
    // of help notes, each with a ticket that opens the help folder for a while: the help tab
    // holds no secret of its own. The task may run after the time-out: it holds only what
    // outlives the server. A whole state answered to the driving tab is remembered as its
    // picture; held is the ticket of a request WaitingAnswers holds (0: none).
    using UiWork = std::function<std::string(const ScreenModel::HelpAddress& help)>;
    void OnUiThread(const Responder& res, UiWork work, std::string tab, uint64_t held = 0) {
        res.SendAfter(options.uiTimeout, [] {
            HttpResponse busy = Refuse(503, "the host's user-interface thread is busy; try again");
            busy.Set("Retry-After", "1");
            return busy;
        });
        const bool posted = ui.Post([res, &gate = gate, waiting = waiting, tab = std::move(tab),
                                     held, work = std::move(work)] {
            const ScreenModel::HelpAddress help = [&gate](const std::string& url) {
                constexpr std::string_view kHelp = "/help/";
                if (url.rfind(kHelp, 0) != 0) return url;
                return std::string(kHelp) + gate.HelpTicket() + "/" + url.substr(kHelp.size());
            };
            // However the work ends, the request is answered here, no longer from the picture.
            struct Release {
                WaitingAnswers& waiting;
                uint64_t held;
                ~Release() {
                    if (held) waiting.Release(held);
                }
            } release{*waiting, held};
            try {
                std::string state = work(help);
                if (state != ScreenModel::ElsewhereText()) waiting->Remember(tab, state);
                res.Send(Json(std::move(state)));
            } catch (const BadInput& error) {
                res.Send(Refuse(400, error.what()));
            } catch (const json::exception& error) {
                res.Send(Refuse(400, error.what()));
            } catch (const std::exception& error) {
                res.Send(Refuse(500, error.what()));
            }
        });
        if (!posted) {
            if (held) waiting->Release(held);
            HttpResponse stopping = Refuse(503, "the host is stopping");
            stopping.Set("Retry-After", "1");
            res.Send(std::move(stopping));
        }
    }
};

// The route table: the first route that takes the method and path serves the request.
const ScreenServer::Impl::Route ScreenServer::Impl::kRoutes[] = {
    {"GET", "/", Proof::None, Body::None, &Impl::Page},
    {"POST", "/api/tab", Proof::Token, Body::Exchange, &Impl::OpenTab},
    {"GET", "/api/state", Proof::Tab, Body::None, &Impl::State},
    {"POST", "/api/claim", Proof::Tab, Body::Request, &Impl::Claim},
    {"POST", "/api/open", Proof::Tab, Body::Request, &Impl::Post<&ScreenModel::OpenText>},
    {"POST", "/api/input", Proof::Tab, Body::Request, &Impl::Post<&ScreenModel::InputText>},
    {"POST", "/api/dismiss", Proof::Tab, Body::Request, &Impl::Post<&ScreenModel::DismissText>},
    {"POST", "/api/quit", Proof::Tab, Body::Request, &Impl::Quit},
    {"GET", "/help/*", Proof::HelpTicket, Body::None, &Impl::Help},
    {"GET", "/api/*", Proof::Tab, Body::None, &Impl::File},  // no such call: 404, to the page alone
    {"GET", "/*", Proof::None, Body::None, &Impl::File},     // the page's scripts and styles
};

const ScreenServer::Impl::Route* ScreenServer::Impl::Find(const HttpRequest& req, bool* knownPath) {
    for (const Route& route : kRoutes) {
        if (!Matches(route.path, req.path)) continue;
        if (req.method == route.method) return &route;
        if (knownPath) *knownPath = true;
    }
    return nullptr;
}

ScreenServer::ScreenServer(UiQueue& ui, ScreenModel& model, AccessGate& gate,
                           ScreenServerOptions options)
    : impl_(std::make_unique<Impl>(ui, model, gate, std::move(options))) {}

ScreenServer::~ScreenServer() {
    Stop();
}

void ScreenServer::Start() {
    Impl& s = *impl_;
    try {
        s.port = s.http->Bind(s.options.port);
    } catch (const std::system_error& error) {
        if (s.options.port == 0)
            throw ScreenError(std::string("cannot listen on any port of 127.0.0.1: ") +
                              error.what());
        throw ScreenError("cannot listen on 127.0.0.1:" + std::to_string(s.options.port) +
                          ": the port is taken (is another kestrum-host running?); choose "
                          "another one with --port or [screen] port in the settings file");
    }
    s.gate.SetPort(s.port);
    s.http->Serve();
}

int ScreenServer::Port() const {
    return impl_->port;
}

void ScreenServer::Stop() {
    impl_->http->Stop();
}

}  // namespace kestrum::screen
