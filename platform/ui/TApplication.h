// The application object: one in the process, created when the platform library is loaded.
// It owns the forms and reports every exception that leaves an event handler.
#pragma once

#include <exception>
#include <functional>
#include <vector>

#include "platform/PlatformApi.h"
#include "platform/ui/TComponent.h"

namespace plat {

class TForm;

class PLATFORM_API TApplication : public TComponent {
  public:
    TApplication();
    ~TApplication() override;

    // Replaces the error report; by default each message is written to standard error.
    using TExceptionEvent = std::function<void(TObject* sender, const std::exception& error)>;
    TExceptionEvent OnException;

    // Reports an error; never throws.
    void HandleException(TObject* sender, const std::exception& error) noexcept;
    // Reports the exception being handled (call inside a catch block).
    void HandleCurrentException(TObject* sender) noexcept;

    // The forms the application owns, in creation order.
    std::vector<TForm*> Forms() const;
};

// The application object. It lives as long as the process (it is never destroyed, so no
// form outlives the module that made it at exit).
PLATFORM_API extern TApplication* const Application;

// Runs f; an exception that leaves it goes to the application's error report.
template <class F>
void RunGuarded(TObject* sender, F&& f) noexcept {
    try {
        f();
    } catch (...) {
        Application->HandleCurrentException(sender);
    }
}

}  // namespace plat
