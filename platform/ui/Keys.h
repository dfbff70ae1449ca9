// Virtual-key codes, shift states and the event signatures shared by the controls.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>

namespace plat {

class TObject;

using TShiftState = unsigned;
constexpr TShiftState ssShift = 1;
constexpr TShiftState ssAlt = 2;
constexpr TShiftState ssCtrl = 4;

constexpr uint16_t VK_BACK = 8;
constexpr uint16_t VK_TAB = 9;
constexpr uint16_t VK_RETURN = 13;
constexpr uint16_t VK_SHIFT = 16;
constexpr uint16_t VK_CONTROL = 17;
constexpr uint16_t VK_MENU = 18;
constexpr uint16_t VK_ESCAPE = 27;
constexpr uint16_t VK_SPACE = 32;
constexpr uint16_t VK_PRIOR = 33;
constexpr uint16_t VK_NEXT = 34;
constexpr uint16_t VK_END = 35;
constexpr uint16_t VK_HOME = 36;
constexpr uint16_t VK_LEFT = 37;
constexpr uint16_t VK_UP = 38;
constexpr uint16_t VK_RIGHT = 39;
constexpr uint16_t VK_DOWN = 40;
constexpr uint16_t VK_DELETE = 46;
constexpr uint16_t VK_F1 = 112;

using TNotifyEvent = std::function<void(TObject* sender)>;
// A handler consumes the key by setting it to 0.
using TKeyEvent = std::function<void(TObject* sender, uint16_t& key, TShiftState shift)>;

// Runs an event handler when one is set. The handler is copied first, so that it may assign
// the event (even itself) while it runs.
template <class Event, class... Args>
void FireEvent(const Event& event, Args&&... args) {
    if (!event) return;
    Event handler = event;
    handler(std::forward<Args>(args)...);
}

}  // namespace plat
