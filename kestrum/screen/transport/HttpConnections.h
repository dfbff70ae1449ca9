// The screen's HTTP connections on 127.0.0.1: Boost.Beast over Asio, on one thread of their
// own that waits for every socket at once, so that no client, however slow, holds a thread
// that another needs. Each connection has a deadline for what it owes: a complete request
// head within headTimeout of its start (or of the previous answer), the body within
// bodyTimeout more, and the reading of an answer within writeTimeout; a connection that
// misses one is closed.
//
// The framing is strict (RFC 9112): a head whose lines do not end in CRLF, a folded header
// line, no Host or two of them, a Transfer-Encoding other than chunked alone, both
// Transfer-Encoding and Content-Length, or a Content-Length given twice are answered with 400
// and the connection closed; nothing after such a head is read as another request. A head
// over maxHead is answered with 431, and a body over the request's limit, with a
// Content-Length or chunked, with 413 as soon as the limit is passed: the rest is never read
// into memory.
//
// Who may hold a connection: the open connections are bounded by maxConnections. A
// connection is proven once one of its request heads has shown what the owner counts as
// proof (Admission::proven); a new connection has shown nothing yet. When every slot is
// taken, a new connection takes the place of the unproven connection that has waited longest,
// whatever it is doing (sending its head or its body, or not reading its answer); a proven
// connection never makes way for it, and the new connection is closed at once when only
// proven ones are open. What the system keeps queued for an unproven connection's answers
// is bounded by a small send buffer.
//
// A request is served in two steps that the owner gives: Admit looks at the head alone
// (who is asking, for what, and how much body it may bring) and may refuse at once, before
// any body is read; Handle gets the whole request and answers through its Responder, at once
// or later from any thread.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrum::screen {

struct HttpRequest {
    std::string method;  // "GET", "POST", ...
    std::string path;    // the target before any '?', as sent (not decoded)
    std::string query;   // after the '?', as sent
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // The value of the first header of that name (any case), empty when there is none.
    std::string_view Header(std::string_view name) const;
    // The value of a query parameter, decoded; nothing when the query has none of that name.
    std::optional<std::string> Param(std::string_view name) const;
};

struct HttpResponse {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // Sets a header, replacing one of the same name.
    void Set(std::string_view name, std::string value);
};

// What the owner makes of a request's head.
struct Admission {
    // Sent at once; the connection is closed after it when a body follows, none of which is
    // read.
    std::optional<HttpResponse> refusal;
    // The most body the request may bring; a longer one is refused with 413 before any of it
    // is read, and any body at all where this is 0.
    size_t maxBody = 0;
    // The head showed proof that the client may use the screen: the connection is kept
    // before every connection that has shown none.
    bool proven = false;
};

struct HttpLimits {
    std::chrono::milliseconds headTimeout{5000};
    std::chrono::milliseconds bodyTimeout{5000};
    std::chrono::milliseconds writeTimeout{10000};
    size_t maxConnections = 64;
    size_t maxHead = 16 * 1024;
    size_t maxBody = 64 * 1024;  // no request's body is longer, whatever Admit allows
};

class HttpConnections;

// Answers one request, once: later answers are dropped, as is an answer to a connection that
// has gone. Any thread. A Responder dropped without answering answers with 503 (the request
// was dropped: the host is stopping).
class Responder {
  public:
    void Send(HttpResponse response) const;
    // Sends what fallback makes unless an answer was sent within after. It is made only then:
    // most requests are answered in time.
    using Fallback = HttpResponse (*)();
    void SendAfter(std::chrono::milliseconds after, Fallback fallback) const;

    struct Link;
    explicit Responder(std::shared_ptr<Link> link) : link_(std::move(link)) {}

  private:
    std::shared_ptr<Link> link_;
};

class HttpConnections {
  public:
    // The request head (its body is still empty): whether to refuse it, how much body it may
    // bring, and whether it proves its connection. Called on the connections' thread.
    using Admit = std::function<Admission(const HttpRequest& head)>;
    // Called on the connections' thread; must not block.
    using Handle = std::function<void(HttpRequest request, Responder responder)>;

    HttpConnections(HttpLimits limits, Admit admit, Handle handle);
    // Stops when still serving.
    ~HttpConnections();
    HttpConnections(const HttpConnections&) = delete;
    HttpConnections& operator=(const HttpConnections&) = delete;

    // Binds 127.0.0.1:port (0: any free port) and returns the port bound. Raises
    // std::system_error when the port cannot be bound.
    int Bind(int port);
    // Serves on a thread of its own, from now on.
    void Serve();
    // Stops accepting and closes the connections that are still sending a request or wait
    // for one; the requests in progress are answered (within their deadlines) before the
    // thread is joined.
    void Stop();

    struct Impl;

  private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace kestrum::screen
