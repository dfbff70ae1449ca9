// Answering state requests from the last picture while the user-interface thread waits for a
// database server.
#include "kestrum/screen/transport/WaitingAnswers.h"

#include <nlohmann/json.hpp>
#include <vector>

#include "kestrum/database/Database.h"

namespace kestrum::screen {

namespace {

// How often the watcher looks at the database's wait while requests are held.
constexpr std::chrono::milliseconds kLook{100};

}  // namespace

WaitingAnswers::WaitingAnswers(Send send, std::chrono::milliseconds moment)
    : send_(std::move(send)), moment_(moment), watcher_([this] { Watch(); }) {}

WaitingAnswers::~WaitingAnswers() {
    {
        // Set under the mutex: the watcher tests stopping_ and goes to sleep under the same lock,
        // so the notify cannot fall between the two and leave join() waiting.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    watcher_.join();
}

// One picture is kept for all tabs; a newer one replaces it along with its owner.
void WaitingAnswers::Remember(const std::string& tab, std::string picture) {
    std::lock_guard lock(mutex_);
    pictureTab_ = tab;
    picture_ = std::move(picture);
}

// State calls this before it posts its task, so the task's Release cannot run ahead of the entry.
uint64_t WaitingAnswers::Hold(const Responder& res, std::string tab, int since) {
    uint64_t ticket = 0;
    {
        std::lock_guard lock(mutex_);
        ticket = ++lastTicket_;
        held_.emplace(ticket, Held{res, std::move(tab), since});
    }
    wake_.notify_all();
    return ticket;
}

// A ticket that Watch has already taken is no longer in the map, and erasing it does nothing.
void WaitingAnswers::Release(uint64_t ticket) {
    std::lock_guard lock(mutex_);
    held_.erase(ticket);
}

std::string WaitingAnswers::WaitingText(const std::string& picture, const std::string& pictureTab,
                                        const std::string& tab, int since) {
    using nlohmann::json;
    if (picture.empty()) return R"({"waiting":true})";
    if (tab != pictureTab) return R"({"elsewhere":true})";
    json state = json::parse(picture, nullptr, /*allow_exceptions=*/false);
    if (!state.is_object()) return R"({"waiting":true})";
    state["waiting"] = true;
    // The notes went out with the picture; the ones since are told by the thread's answer.
    state["notes"] = json::array();
    state.erase("refusals");
    // With since 4 and a picture whose lastNote is 7, the answer says 4, so notes 5 to 7 are not
    // counted as seen.
    if (state.contains("lastNote") && state["lastNote"].is_number_integer() &&
        state["lastNote"].get<int>() > since)
        state["lastNote"] = since;
    return state.dump(-1, ' ', false, json::error_handler_t::replace);
}

void WaitingAnswers::Watch() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (held_.empty()) {
            wake_.wait(lock);
            continue;
        }
        wake_.wait_for(lock, kLook);
        const auto since = ServerWaitingSince();
        // The time runs from the start of the database wait, not from Hold: with a moment of 300
        // ms, a request arriving two seconds into a wait is answered at the next look.
        if (held_.empty() || !since || std::chrono::steady_clock::now() - *since < moment_)
            continue;
        std::vector<Held> answered;
        for (auto& [ticket, held] : held_) answered.push_back(std::move(held));
        held_.clear();
        const std::string picture = picture_, pictureTab = pictureTab_;
        // Sending happens without the lock, so Hold, Release and Remember are not blocked
        // meanwhile; hence the copies.
        lock.unlock();
        for (const Held& held : answered)
            send_(held.res, WaitingText(picture, pictureTab, held.tab, held.since));
        lock.lock();
    }
}

}  // namespace kestrum::screen
