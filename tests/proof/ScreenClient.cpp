// Starting kestrum-host with its screen, and talking to it as its page does.
#include "tests/proof/ScreenClient.h"

#include <signal.h>

#include <stdexcept>

namespace proof {

// Reads the host's output line by line until one holds the loopback address. Earlier lines go to
// startLines_, and output that ends or times out first leads to the throw.
ScreenHost::ScreenHost(const std::string& hostProgram, const std::string& database,
                       const std::vector<std::string>& flags, Browser browser) {
    // Port 0 leaves the choice of a free port to the system, so the real number is known only from
    // the printed address.
    std::vector<std::string> argv{hostProgram, "--database", database, "--port", "0"};
    if (browser == Browser::Never) argv.push_back("--no-browser");
    argv.insert(argv.end(), flags.begin(), flags.end());
    process_ = std::make_unique<ChildProcess>(argv);
    std::string line;
    while (process_->ReadLine(line, 60000)) {
        const size_t at = line.find("http://127.0.0.1:");
        if (at == std::string::npos) {
            startLines_.push_back(line);
            continue;
        }
        // Keeps the rest of the line from the address on, with the fragment that Token() reads
        // later.
        url_ = line.substr(at);
        port_ = std::stoi(url_.substr(std::string("http://127.0.0.1:").size()));
        return;
    }
    throw std::runtime_error("kestrum-host did not print the address of its screen");
}

ScreenHost::~ScreenHost() {
    Stop();
}

std::string ScreenHost::Token() const {
    const size_t at = url_.find("#token=");
    // 7 is the length of "#token=".
    return at == std::string::npos ? std::string() : url_.substr(at + 7);
}

// Only the first call signals and gives the wait status. A later one, such as the destructor's
// after an explicit Stop, returns 0 at once.
int ScreenHost::Stop() {
    if (stopped_) return 0;
    // Set before the signal, so that the destructor does not try again if Kill or Wait throws.
    stopped_ = true;
    process_->Kill(SIGTERM);
    return process_->Wait();
}

nlohmann::json Reply::Json() const {
    return nlohmann::json::parse(body);
}

void ScreenClient::Configure() {
    client_.set_connection_timeout(10);
    client_.set_read_timeout(60);
    client_.set_keep_alive(true);
    // Without it the body waits for the acknowledgement of the headers (Nagle).
    client_.set_tcp_nodelay(true);
}

ScreenClient::ScreenClient(int port, std::string secret)
    : port_(port), secret_(std::move(secret)), client_("127.0.0.1", port) {
    Configure();
}

std::unique_ptr<ScreenClient> ScreenClient::Another() const {
    // std::make_unique cannot reach the private constructor.
    return std::unique_ptr<ScreenClient>(new ScreenClient(port_, secret_));
}

ScreenClient::ScreenClient(const ScreenHost& host)
    : port_(host.Port()), client_("127.0.0.1", host.Port()) {
    Configure();
    // Headers() cannot serve here, as secret_ is still empty: this one request carries the host's
    // token instead.
    auto exchange = client_.Post(
        "/api/tab",
        {{"Kestrum-Token", host.Token()}, {"Origin", "http://127.0.0.1:" + std::to_string(port_)}},
        "{}", "application/json");
    if (!exchange || exchange->status != 200) {
        throw std::runtime_error("the screen refused the host's own token");
    }
    secret_ = nlohmann::json::parse(exchange->body).at("secret").get<std::string>();
}

void ScreenClient::SetReadTimeout(std::chrono::milliseconds timeout) {
    client_.set_read_timeout(std::chrono::duration_cast<std::chrono::microseconds>(timeout));
}

httplib::Headers ScreenClient::Headers() const {
    return {{"Kestrum-Tab-Secret", secret_},
            {"Origin", "http://127.0.0.1:" + std::to_string(port_)}};
}

Reply ScreenClient::Get(const std::string& target) {
    auto result = client_.Get(target.c_str(), Headers());
    // No HTTP answer, a read timeout included, becomes the default Reply: status -1 and an empty
    // body, which Json() would raise on.
    if (!result) return {};
    return {result->status, result->body};
}

Reply ScreenClient::Post(const std::string& path, const std::string& body,
                         const std::string& contentType) {
    auto result = client_.Post(path.c_str(), Headers(), body, contentType.c_str());
    if (!result) return {};
    return {result->status, result->body};
}

int ScreenClient::WindowId(const nlohmann::json& state) {
    const auto& windows = state.at("windows");
    if (windows.empty()) throw std::runtime_error("the screen shows no window");
    return windows.at(0).at("id").get<int>();
}

namespace {

// A control's picture by id, among the pictures of a window's controls and their children.
const nlohmann::json* FindPicture(const nlohmann::json& pictures, const std::string& id) {
    for (const auto& picture : pictures) {
        const auto own = picture.find("id");
        // A picture without a string id is no match, but its children are still searched.
        if (own != picture.end() && own->is_string() && *own == id) return &picture;
        const auto children = picture.find("children");
        if (children == picture.end()) continue;
        if (const nlohmann::json* found = FindPicture(*children, id)) return found;
    }
    return nullptr;
}

}  // namespace

// Searches the windows in order, each depth first, and returns the first match or null. The
// pointer leads into state, so state must outlive it: don't pass a temporary and keep the result.
const nlohmann::json* ScreenClient::ControlPicture(const nlohmann::json& state,
                                                   const std::string& id) {
    for (const auto& window : state.at("windows")) {
        if (const nlohmann::json* found = FindPicture(window.at("controls"), id)) return found;
    }
    return nullptr;
}

}  // namespace proof
