// Shared pieces of the toolkit tests: making controls, a shown form to put them on, and a
// capture of the application's error report.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/TApplication.h"
#include "platform/ui/TForm.h"
#include "platform/ui/TWinControl.h"

namespace uitest {

// A control owned by owner and placed in parent.
template <class T>
T* Make(plat::TComponent* owner, plat::TWinControl* parent, const char* name = "") {
    auto* control = new T(owner);
    control->Name = name;
    control->SetParent(parent);
    return control;
}

// Records the messages of the application's error report while the test runs.
class ErrorReportCapture {
  public:
    ErrorReportCapture() {
        plat::Application->OnException = [this](plat::TObject*, const std::exception& e) {
            messages.emplace_back(e.what());
        };
    }
    ~ErrorReportCapture() { plat::Application->OnException = nullptr; }
    ErrorReportCapture(const ErrorReportCapture&) = delete;
    ErrorReportCapture& operator=(const ErrorReportCapture&) = delete;

    std::vector<std::string> messages;
};

// A form of its own (no owner), shown, with its error report captured.
class FormTest : public ::testing::Test {
  public:
    void ShowForm() { form->Show(); }

    ErrorReportCapture errors;
    std::unique_ptr<plat::TForm> form = std::make_unique<plat::TForm>(nullptr);
};

}  // namespace uitest
