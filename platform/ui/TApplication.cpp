// The application object and its error report. The object is made by a static initializer
// when the platform library is loaded, so a host needs no set-up call before it creates a
// form, and it is never destroyed.
#include "platform/ui/TApplication.h"

#include <cstdio>

#include "platform/Exceptions.h"
#include "platform/ui/TForm.h"

namespace plat {

TApplication::TApplication() : TComponent(nullptr) {
    Name = "Application";
}

TApplication::~TApplication() = default;

void TApplication::HandleException(TObject* sender, const std::exception& error) noexcept {
    if (OnException) {
        try {
            TExceptionEvent report = OnException;
            report(sender, error);
            return;
        } catch (...) {
            // A report that fails itself falls back to the default one below.
        }
    }
    std::fprintf(stderr, "Error: %s\n", error.what());
    std::fflush(stderr);
}

void TApplication::HandleCurrentException(TObject* sender) noexcept {
    if (!std::current_exception()) return;  // called outside a catch block: nothing to report
    try {
        throw;
    } catch (const std::exception& error) {
        HandleException(sender, error);
    } catch (...) {
        HandleException(sender, Exception("unknown exception"));
    }
}

std::vector<TForm*> TApplication::Forms() const {
    std::vector<TForm*> forms;
    for (int i = 0; i < ComponentCount(); ++i) {
        if (auto* form = dynamic_cast<TForm*>(Components(i))) forms.push_back(form);
    }
    return forms;
}

TApplication* const Application = new TApplication();

}  // namespace plat
