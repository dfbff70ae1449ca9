// The screen's connections: accepting, reading each request against its deadlines and
// limits, handing it over, and writing the answer, all on one Asio thread.
#include "kestrum/screen/transport/HttpConnections.h"

#include <array>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <list>
#include <mutex>
#include <system_error>
#include <thread>

namespace kestrum::screen {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using boost::system::error_code;
using Clock = std::chrono::steady_clock;

namespace {

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Percent-decoding of a query's name or value ('+' is a space there).
std::string DecodeQueryPart(std::string_view text) {
    std::string decoded;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            decoded += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 &&
                   HexDigit(text[i + 2]) >= 0) {
            decoded += static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
            i += 2;
        } else {
            decoded += text[i];
        }
    }
    return decoded;
}

HttpResponse Refusal(int status, std::string text) {
    HttpResponse response;
    response.status = status;
    response.Set("Content-Type", "text/plain; charset=utf-8");
    response.Set("Cache-Control", "no-store");
    response.Set("X-Content-Type-Options", "nosniff");
    response.body = "kestrum-host: " + std::move(text) + "\n";
    return response;
}

// How long a closing connection may go on sending what it had started (a body over the
// limit) while the client reads the refusal, and how much of it is thrown away meanwhile.
// Closing a socket with unread data resets the connection, and the client may then lose the
// answer before it read it.
constexpr std::chrono::milliseconds kLingerTime{1000};
constexpr size_t kLingerBytes = 256 * 1024;
// A request's answer comes through its Responder; one that never comes ends here.
constexpr std::chrono::milliseconds kNoAnswer{60000};
// What the system may keep queued for a connection's answers, before and after it has shown
// proof (Linux doubles the figure). The page's largest file and a window's picture fit in
// the first; a client that asks for answers and never reads them holds no more than that.
constexpr int kUnprovenSendBuffer = 32 * 1024;
constexpr int kProvenSendBuffer = 256 * 1024;
// How much of a head is read at a time.
constexpr size_t kHeadRead = 4096;

// What is wrong with the head's framing fields, or null: RFC 9112 section 3.2 (one Host) and
// section 6 (a message's length is told one way only, and chunked is the only transfer
// coding taken).
template <class Message>
const char* FieldsFault(const Message& message) {
    int hosts = 0, lengths = 0, encodings = 0;
    std::string_view encoding;
    for (const auto& field : message) {
        const std::string_view name(field.name_string().data(), field.name_string().size());
        const std::string_view value(field.value().data(), field.value().size());
        if (SameName(name, "Host")) {
            ++hosts;
        } else if (SameName(name, "Content-Length")) {
            lengths += value.find(',') == std::string_view::npos ? 1 : 2;
        } else if (SameName(name, "Transfer-Encoding")) {
            ++encodings;
            encoding = value;
        }
    }
    if (hosts > 1) return "the request names more than one Host";
    if (hosts == 0 && message.version() >= 11) return "the request names no Host";
    if (lengths > 1) return "the request gives its Content-Length more than once";
    if (encodings == 0) return nullptr;
    if (message.version() < 11) return "an HTTP/1.0 request has a Transfer-Encoding";
    if (encodings > 1 || !SameName(encoding, "chunked"))
        return "the only Transfer-Encoding taken is chunked alone";
    if (lengths > 0) return "the request has both a Transfer-Encoding and a Content-Length";
    return nullptr;
}

}  // namespace

std::string_view HttpRequest::Header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (SameName(key, name)) return value;
    }
    return {};
}

std::optional<std::string> HttpRequest::Param(std::string_view name) const {
    std::string_view rest = query;
    while (!rest.empty()) {
        const size_t end = std::min(rest.find('&'), rest.size());
        const std::string_view pair = rest.substr(0, end);
        rest.remove_prefix(std::min(end + 1, rest.size()));
        const size_t equals = std::min(pair.find('='), pair.size());
        if (DecodeQueryPart(pair.substr(0, equals)) != name) continue;
        return DecodeQueryPart(pair.substr(std::min(equals + 1, pair.size())));
    }
    return std::nullopt;
}

void HttpResponse::Set(std::string_view name, std::string value) {
    for (auto& [key, old] : headers) {
        if (SameName(key, name)) {
            old = std::move(value);
            return;
        }
    }
    headers.emplace_back(std::string(name), std::move(value));
}

class HttpConnection;

// Where answers from other threads are posted: the connections' context while it runs.
struct Outbox {
    std::mutex mutex;
    asio::io_context* io = nullptr;

    template <class F>
    void Post(F&& f) {
        std::lock_guard lock(mutex);
        if (io) asio::post(*io, std::forward<F>(f));
    }
};

struct Responder::Link {
    std::shared_ptr<Outbox> outbox;
    std::weak_ptr<HttpConnection> connection;
    uint64_t request = 0;
    std::atomic<bool> sent{false};

    Link(std::shared_ptr<Outbox> o, std::weak_ptr<HttpConnection> c, uint64_t r)
        : outbox(std::move(o)), connection(std::move(c)), request(r) {}
    ~Link();
    void Send(HttpResponse response);
};

struct HttpConnections::Impl {
    HttpLimits limits;
    Admit admit;
    Handle handle;
    // Declared before the context: destroying the context destroys the connections that its
    // pending work holds, and they take themselves out of this list.
    std::list<HttpConnection*> open;
    asio::io_context io{1};
    tcp::acceptor acceptor{io};
    asio::steady_timer acceptRetry{io};
    std::shared_ptr<Outbox> outbox = std::make_shared<Outbox>();
    std::thread thread;
    bool stopping = false;

    Impl(HttpLimits l, Admit a, Handle h) : limits(l), admit(std::move(a)), handle(std::move(h)) {}

    void Accept();
    // Closes the unproven connection that has waited longest, whatever it is doing; false
    // when every open connection is proven.
    bool EvictOne();
};

// One client's connection. It lives as long as the work that waits for it (a read, a write,
// a timer) holds it, and it is listed among the open connections until it is closed.
class HttpConnection : public std::enable_shared_from_this<HttpConnection> {
  public:
    using Fallback = Responder::Fallback;

    HttpConnection(HttpConnections::Impl& server, tcp::socket socket)
        : server_(server),
          stream_(std::move(socket)),
          buffer_(server.limits.maxHead + server.limits.maxBody + 16 * 1024),
          replyTimer_(server.io) {
        slot_ = server_.open.insert(server_.open.end(), this);
    }
    ~HttpConnection() { Unlist(); }

    void Begin() {
        SetSendBuffer(kUnprovenSendBuffer);
        ReadHead();
    }

    // A head of this connection has shown proof (Admission::proven).
    bool Proven() const { return proven_; }
    // Since when it waits for what it owes: its request's head (or its body, or the reading
    // of its answer), or its end.
    Clock::time_point Since() const { return since_; }
    // No request of it is being answered: stopping may close it at once.
    bool Unanswered() const { return state_ != State::Handling && state_ != State::Writing; }

    void Close() {
        Unlist();
        state_ = State::Closed;
        replyTimer_.cancel();
        stream_.close();
    }

    // The answer to request number `request`; dropped unless that request still waits.
    void Answer(uint64_t request, HttpResponse response) {
        if (state_ != State::Handling || request != requests_) return;
        replyTimer_.cancel();
        Write(std::move(response), keepAlive_ && !server_.stopping);
    }

    // Sends fallback unless an answer came within after. The timer's wait holds the
    // connection while its request is handled.
    void AnswerAfter(uint64_t request, std::chrono::milliseconds after, Fallback fallback) {
        if (state_ != State::Handling || request != requests_) return;
        replyTimer_.expires_after(after);
        replyTimer_.async_wait([self = shared_from_this(), request, fallback](error_code ec) {
            if (!ec) self->Answer(request, fallback());
        });
    }

  private:
    enum class State { Head, Body, Handling, Writing, Closing, Closed };

    void Unlist() {
        if (!listed_) return;
        server_.open.erase(slot_);
        listed_ = false;
    }

    void SetSendBuffer(int bytes) {
        error_code ignored;
        stream_.socket().set_option(asio::socket_base::send_buffer_size(bytes), ignored);
    }

    void ReadHead() {
        state_ = State::Head;
        since_ = Clock::now();
        parser_.emplace();
        parser_->header_limit(static_cast<uint32_t>(server_.limits.maxHead));
        parser_->body_limit(server_.limits.maxBody);
        bodyLimit_ = server_.limits.maxBody;
        scanned_ = 0;
        headEnd_ = 0;
        stream_.expires_after(server_.limits.headTimeout);
        FindHead();
    }

    std::string_view Buffered() const {
        const auto data = buffer_.data();
        return {static_cast<const char*>(data.data()), data.size()};
    }

    // Looks through what has come of the head, reading more until its empty line is there.
    // The head is read here, not by the parser, so that its lines are seen as they were
    // sent: the parser would join a folded line into one value without a word.
    void FindHead() {
        // Empty lines before a request are ignored (RFC 9112 section 2.2).
        while (scanned_ == 0 && Buffered().substr(0, 2) == "\r\n") buffer_.consume(2);
        if (const char* fault = ScanHead(Buffered())) return Refuse(400, fault);
        if (headEnd_ == 0) {
            if (Buffered().size() >= server_.limits.maxHead) return Fail(http::error::header_limit);
            const size_t room = std::min(kHeadRead, buffer_.max_size() - buffer_.size());
            stream_.async_read_some(buffer_.prepare(room),
                                    [self = shared_from_this()](error_code ec, size_t n) {
                                        if (ec) return self->Fail(ec);
                                        // Closed meanwhile, with this read already done.
                                        if (self->state_ == State::Closed) return;
                                        self->buffer_.commit(n);
                                        self->FindHead();
                                    });
            return;
        }
        if (headEnd_ > server_.limits.maxHead) return Fail(http::error::header_limit);
        error_code ec;
        const size_t used = parser_->put(asio::buffer(buffer_.data().data(), headEnd_), ec);
        if (!ec && !parser_->is_header_done()) ec = http::error::partial_message;
        if (ec) return Fail(ec);
        buffer_.consume(used);
        if (const char* fault = FieldsFault(parser_->get())) return Refuse(400, fault);
        OnHead();
    }

    // Checks the head's line endings from scanned_ on and finds its end (headEnd_, just after
    // the empty line); a fault, or null. Every line ends in CRLF, and none of them but the
    // first begins with a space or a tab: that is a folded line, or whitespace before the
    // first field, both refused (RFC 9112 sections 2.2 and 5.2).
    const char* ScanHead(std::string_view data) {
        size_t i = scanned_;
        for (; i < data.size(); ++i) {
            const char c = data[i];
            if (c == '\r') {
                if (i + 1 == data.size()) break;
                if (data[i + 1] != '\n') return "a line of the request's head holds a bare CR";
                continue;
            }
            if (c != '\n') continue;
            if (i == 0 || data[i - 1] != '\r')
                return "a line of the request's head ends without CR";
            if (i + 1 == data.size()) break;
            if (data[i + 1] == ' ' || data[i + 1] == '\t')
                return "the request's head has a folded line (obsolete line folding)";
            if (data[i + 1] != '\r') continue;
            if (i + 2 == data.size()) break;
            if (data[i + 2] == '\n') {
                headEnd_ = i + 3;
                return nullptr;
            }
        }
        scanned_ = i;
        return nullptr;
    }

    // A refusal that ends the connection: what follows is never read as a request.
    void Refuse(int status, const char* reason) { Write(Refusal(status, reason), false); }

    void OnHead() {
        const auto& message = parser_->get();
        request_ = HttpRequest{};
        request_.method = std::string(message.method_string());
        const std::string_view target(message.target().data(), message.target().size());
        const size_t question = target.find('?');
        request_.path = std::string(target.substr(0, question));
        if (question != std::string_view::npos) request_.query = target.substr(question + 1);
        for (const auto& field : message) {
            request_.headers.emplace_back(std::string(field.name_string()),
                                          std::string(field.value()));
        }
        version_ = message.version();
        keepAlive_ = message.keep_alive();
        Admission admission = server_.admit(request_);
        if (admission.proven && !proven_) {
            proven_ = true;
            SetSendBuffer(kProvenSendBuffer);
        }
        if (admission.refusal) {
            // A body that follows is never read: the connection ends after the answer.
            return Write(std::move(*admission.refusal),
                         keepAlive_ && parser_->is_done() && !server_.stopping);
        }
        if (parser_->is_done()) return Dispatch();
        if (admission.maxBody == 0) return Refuse(413, "this request takes no body");
        bodyLimit_ = std::min(admission.maxBody, server_.limits.maxBody);
        if (const auto length = parser_->content_length(); length && *length > bodyLimit_)
            return Fail(http::error::body_limit);
        parser_->body_limit(bodyLimit_);
        state_ = State::Body;
        stream_.expires_after(server_.limits.bodyTimeout);
        http::async_read(stream_, buffer_, *parser_,
                         [self = shared_from_this()](error_code ec, size_t) { self->OnBody(ec); });
    }

    void OnBody(error_code ec) {
        if (ec) return Fail(ec);
        request_.body = std::move(parser_->get().body());
        Dispatch();
    }

    void Fail(error_code ec) {
        if (state_ == State::Closed) return;
        if (ec == http::error::body_limit || ec == http::error::buffer_overflow) {
            return Write(Refusal(413, "the request's body is over the limit of " +
                                          std::to_string(bodyLimit_) + " bytes"),
                         false);
        }
        if (ec == http::error::header_limit) {
            return Write(Refusal(431, "the request's head is over the limit of " +
                                          std::to_string(server_.limits.maxHead) + " bytes"),
                         false);
        }
        // A client that went, took too long, or a request ended before its head was complete.
        if (ec.category() != http::make_error_code(http::error::bad_target).category() ||
            ec == http::error::end_of_stream || ec == http::error::partial_message) {
            return Close();
        }
        Write(Refusal(400, "a malformed request: " + ec.message()), false);
    }

    void Dispatch() {
        state_ = State::Handling;
        stream_.expires_never();
        ++requests_;
        AnswerAfter(requests_, kNoAnswer, [] { return Refusal(503, "the request had no answer"); });
        auto link = std::make_shared<Responder::Link>(server_.outbox, weak_from_this(), requests_);
        server_.handle(std::move(request_), Responder(std::move(link)));
    }

    void Write(HttpResponse response, bool keepAlive) {
        state_ = State::Writing;
        out_.emplace();
        out_->version(version_ ? version_ : 11);
        out_->result(static_cast<unsigned>(response.status));
        for (auto& [name, value] : response.headers) out_->set(name, value);
        out_->body() = std::move(response.body);
        out_->keep_alive(keepAlive);
        out_->prepare_payload();
        stream_.expires_after(server_.limits.writeTimeout);
        http::async_write(stream_, *out_,
                          [self = shared_from_this(), keepAlive](error_code ec, size_t) {
                              self->out_.reset();
                              if (ec) return self->Close();
                              if (keepAlive && !self->server_.stopping) return self->ReadHead();
                              self->Linger();
                          });
    }

    // Ends the connection after an answer: no more is sent, and what the client still sends
    // is thrown away for a short while, so that it can read the answer.
    void Linger() {
        state_ = State::Closing;
        since_ = Clock::now();
        error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        stream_.expires_after(kLingerTime);
        lingerLeft_ = kLingerBytes;
        Drain();
    }

    void Drain() {
        stream_.async_read_some(asio::buffer(drain_),
                                [self = shared_from_this()](error_code ec, size_t n) {
                                    if (ec || n >= self->lingerLeft_) return self->Close();
                                    self->lingerLeft_ -= n;
                                    self->Drain();
                                });
    }

    HttpConnections::Impl& server_;
    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    std::optional<http::response<http::string_body>> out_;
    asio::steady_timer replyTimer_;
    std::array<char, 4096> drain_{};
    HttpRequest request_;
    unsigned version_ = 11;
    bool keepAlive_ = false;
    bool proven_ = false;
    size_t scanned_ = 0;  // how much of the head's lines has been checked
    size_t headEnd_ = 0;  // where the head ends, once its empty line has come
    size_t bodyLimit_ = 0;
    uint64_t requests_ = 0;
    size_t lingerLeft_ = 0;
    State state_ = State::Head;
    Clock::time_point since_ = Clock::now();
    std::list<HttpConnection*>::iterator slot_;
    bool listed_ = true;
};

// ---- Answers from any thread

Responder::Link::~Link() {
    if (sent.exchange(true)) return;
    try {
        outbox->Post([connection = connection, request = request] {
            if (auto c = connection.lock())
                c->Answer(request, Refusal(503, "the request was dropped: the host is stopping"));
        });
    } catch (...) {
        // The connection's own deadlines end it.
    }
}

void Responder::Link::Send(HttpResponse response) {
    if (sent.exchange(true)) return;
    outbox->Post(
        [connection = connection, request = request, response = std::move(response)]() mutable {
            if (auto c = connection.lock()) c->Answer(request, std::move(response));
        });
}

void Responder::Send(HttpResponse response) const {
    link_->Send(std::move(response));
}

void Responder::SendAfter(std::chrono::milliseconds after, Fallback fallback) const {
    link_->outbox->Post(
        [connection = link_->connection, request = link_->request, after, fallback] {
            if (auto c = connection.lock()) c->AnswerAfter(request, after, fallback);
        });
}

// ---- Accepting

void HttpConnections::Impl::Accept() {
    acceptor.async_accept([this](error_code ec, tcp::socket socket) {
        if (stopping || !acceptor.is_open()) return;
        if (ec) {
            // Out of descriptors, most likely: try again shortly rather than spin.
            acceptRetry.expires_after(std::chrono::milliseconds(100));
            acceptRetry.async_wait([this](error_code waited) {
                if (!waited) Accept();
            });
            return;
        }
        if (open.size() >= limits.maxConnections && !EvictOne()) {
            error_code ignored;
            socket.close(ignored);
        } else {
            error_code ignored;
            socket.set_option(tcp::no_delay(true), ignored);
            std::make_shared<HttpConnection>(*this, std::move(socket))->Begin();
        }
        Accept();
    });
}

bool HttpConnections::Impl::EvictOne() {
    HttpConnection* oldest = nullptr;
    for (HttpConnection* c : open) {
        if (!c->Proven() && (!oldest || c->Since() < oldest->Since())) oldest = c;
    }
    if (!oldest) return false;
    oldest->Close();
    return true;
}

HttpConnections::HttpConnections(HttpLimits limits, Admit admit, Handle handle)
    : impl_(std::make_shared<Impl>(limits, std::move(admit), std::move(handle))) {}

HttpConnections::~HttpConnections() {
    Stop();
}

int HttpConnections::Bind(int port) {
    Impl& s = *impl_;
    const tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"),
                                 static_cast<unsigned short>(port));
    error_code ec;
    s.acceptor.open(endpoint.protocol(), ec);
    // SO_REUSEADDR alone lets a restart take the port at once; no SO_REUSEPORT, with which a
    // second host would share it without a word.
    if (!ec) s.acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) s.acceptor.bind(endpoint, ec);
    if (!ec) s.acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        error_code ignored;
        s.acceptor.close(ignored);
        throw std::system_error(std::error_code(ec.value(), std::system_category()),
                                "127.0.0.1:" + std::to_string(port));
    }
    return s.acceptor.local_endpoint().port();
}

void HttpConnections::Serve() {
    Impl& s = *impl_;
    {
        std::lock_guard lock(s.outbox->mutex);
        s.outbox->io = &s.io;
    }
    s.Accept();
    s.thread = std::thread([&s] { s.io.run(); });
}

void HttpConnections::Stop() {
    Impl& s = *impl_;
    if (!s.thread.joinable()) {
        error_code ignored;
        s.acceptor.close(ignored);
        return;
    }
    asio::post(s.io, [&s] {
        s.stopping = true;
        error_code ignored;
        s.acceptor.close(ignored);
        s.acceptRetry.cancel();
        const std::vector<HttpConnection*> waiting(s.open.begin(), s.open.end());
        for (HttpConnection* c : waiting) {
            if (c->Unanswered()) c->Close();
        }
    });
    s.thread.join();
    std::lock_guard lock(s.outbox->mutex);
    s.outbox->io = nullptr;
}

}  // namespace kestrum::screen
