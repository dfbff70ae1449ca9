// The application object and its error report: the default report on standard error, a
// host's replacement, exceptions of every kind, and a form whose creation handler fails.
#include <gtest/gtest.h>

#include "platform/Exceptions.h"
#include "platform/ui/TApplication.h"
#include "platform/ui/TButton.h"
#include "platform/ui/TForm.h"
#include "tests/platform_ui/UiTestSupport.h"

using namespace plat;
using uitest::Make;

namespace {

// Drives error reporting from a direct HandleException call, from RunGuarded around a throwing
// callable, and from a form whose creation handler throws. The tests share the global Application,
// so a test that assigns OnException sets it back to nullptr before its final checks, and this one
// asserts that it starts out empty.
TEST(ErrorReport, DefaultReportWritesOneLinePerErrorToStandardError) {
    ASSERT_NE(Application, nullptr);
    ASSERT_FALSE(Application->OnException);
    testing::internal::CaptureStderr();
    Application->HandleException(nullptr, EConvertError("'x' is not a valid integer value"));
    // An int carries no what(), so the report falls back to the fixed text "unknown exception".
    RunGuarded(nullptr, [] { throw 42; });
    const std::string written = testing::internal::GetCapturedStderr();
    EXPECT_EQ(written, "Error: 'x' is not a valid integer value\nError: unknown exception\n");
}

TEST(ErrorReport, HandlerOfTheHostReceivesSenderAndErrorOfEveryKind) {
    std::vector<std::pair<TObject*, std::string>> reports;
    Application->OnException = [&](TObject* sender, const std::exception& e) {
        reports.emplace_back(sender, e.what());
    };
    TButton sender(nullptr);
    RunGuarded(&sender, [] { throw EOleError("Kestrum.DataCtl is not registered"); });
    RunGuarded(&sender, [] { throw std::out_of_range("index"); });
    RunGuarded(&sender, [] { throw "a bare string"; });
    bool ran = false;
    RunGuarded(&sender, [&] { ran = true; });
    Application->HandleCurrentException(&sender);  // outside a catch block: nothing to report
    // The handler holds a reference to the local reports, so it is detached here, before a failing
    // ASSERT_EQ could leave the test early.
    Application->OnException = nullptr;

    EXPECT_TRUE(ran);
    // Five calls give three reports: the callable that returns normally and the call outside a
    // catch block add none.
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(reports[0],
              (std::pair<TObject*, std::string>{&sender, "Kestrum.DataCtl is not registered"}));
    EXPECT_EQ(reports[1].second, "index");
    EXPECT_EQ(reports[2].second, "unknown exception");
}

TEST(ErrorReport, ReportThatFailsItselfFallsBackToStandardError) {
    Application->OnException = [](TObject*, const std::exception&) { throw std::bad_alloc(); };
    testing::internal::CaptureStderr();
    Application->HandleException(nullptr, Exception("first"));
    const std::string written = testing::internal::GetCapturedStderr();
    Application->OnException = nullptr;
    // The text is that of the original error; the handler's own bad_alloc neither escapes nor is
    // printed.
    EXPECT_EQ(written, "Error: first\n");
}

// A form that builds its controls and then runs its creation handler, as a module's window.
class CreatedForm : public TForm {
  public:
    CreatedForm(TComponent* owner, TNotifyEvent onCreate) : TForm(owner) {
        OnCreate = std::move(onCreate);
        button = Make<TButton>(this, this, "button");
        DoCreate();
        // Reached only if DoCreate returns, so the flag proves that the handler's exception did
        // not leave the constructor.
        completed = true;
    }
    TButton* button = nullptr;
    bool completed = false;
};

TEST(ErrorReport, FailingCreationHandlerIsReportedAndTheFormIsCompleted) {
    // Must exist before the form, because the report is made while the constructor runs.
    uitest::ErrorReportCapture errors;
    std::vector<std::string> steps;
    auto* form = new CreatedForm(Application, [&](TObject*) {
        steps.push_back("first step");
        throw EOleError("Kestrum.FuncStorage is not registered");
    });
    EXPECT_TRUE(form->completed);
    EXPECT_EQ(steps, (std::vector<std::string>{"first step"}));
    EXPECT_EQ(errors.messages, (std::vector<std::string>{"Kestrum.FuncStorage is not registered"}));
    EXPECT_FALSE(form->Visible());  // a form starts hidden
    form->Show();
    // The button was made before the handler failed, so it is there to take the focus.
    EXPECT_EQ(form->ActiveControl(), form->button);
    delete form;
}

}  // namespace
