// What FuncStorage's messages and help, and the application's error report, hand to the
// host's presentation.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "kestrum/automation/AutomationServer.h"
#include "kestrum/automation/ErrorReport.h"
#include "platform/Exceptions.h"
#include "platform/automation/Variant.h"
#include "platform/ui/TApplication.h"
#include "tests/kestrum/TestSupport.h"

namespace kestrum {
namespace {

using plat::OleCall;
using plat::Variant;
using ::testing::ElementsAre;

// Calls FuncStorage by name and raises errors through the application, then reads what arrived
// from a recording presentation shared with the context. The recorder keeps a text per call, the
// kind followed by the content, so comparing the whole list checks the order too and shows that
// nothing else was sent. The stream presentation is tested apart, writing into a string without a
// context or server.
class PresentationTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Settings settings = DefaultSettings(HostPaths::FromEnvironment());
        // An empty temporary folder, so a help topic exists only once a test has written its file.
        settings.helpFolder = help_.Path();
        context_ = std::make_shared<HostContext>(settings, test::Codes(), recorder_);
        server_ = std::make_unique<AutomationServer>(context_);
        funcs_ = plat::CreateOleObject("Kestrum.FuncStorage");
    }

    test::TempDir help_;
    std::shared_ptr<test::RecordingPresentation> recorder_ =
        std::make_shared<test::RecordingPresentation>();
    std::shared_ptr<HostContext> context_;
    std::unique_ptr<AutomationServer> server_;
    // Declared last and therefore released first, while the server and the context still exist.
    Variant funcs_;
};

TEST_F(PresentationTest, MessagesAndHelpReachThePresentationInOrder) {
    OleCall(funcs_, "alert", {Variant::FromUtf8("亲属编码重复！请重新输入")});
    OleCall(funcs_, "ShowHint", {Variant::FromUtf8("修改成功！")});
    // The module passes HelpFile's answer on unchanged.
    const Variant helpFile = OleCall(funcs_, "HelpFile");
    // The file is not there yet, so this call is recorded as missing help; the same call after the
    // file is written is recorded as help.
    OleCall(funcs_, "OpenHelp", {helpFile, Variant::FromUtf8("RelationSet_bz.htm")});
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // next call looks for it.
    std::ofstream(help_ / "RelationSet_bz.htm") << "<p>help</p>";
    OleCall(funcs_, "OpenHelp", {helpFile, Variant::FromUtf8("RelationSet_bz.htm")});

    const std::string topic = (help_ / "RelationSet_bz.htm").string();
    EXPECT_THAT(recorder_->items, ElementsAre("alert: 亲属编码重复！请重新输入", "hint: 修改成功！",
                                              "missing help: " + topic, "help: " + topic));
}

TEST_F(PresentationTest, AHelpTopicMustNameAFileOfTheFolder) {
    const Variant helpFile = OleCall(funcs_, "HelpFile");
    // A step out of the folder, an absolute path, a backslash, an empty name and the parent folder
    // itself.
    for (const char* topic : {"../secret.htm", "/etc/passwd", "a\\b.htm", "", ".."}) {
        SCOPED_TRACE(topic);
        EXPECT_THROW(OleCall(funcs_, "OpenHelp", {helpFile, Variant::FromUtf8(topic)}),
                     plat::EOleException);
    }
    // A refused topic raises the error without reaching the presentation, not even as missing
    // help.
    EXPECT_TRUE(recorder_->items.empty());
}

TEST_F(PresentationTest, ErrorReportGoesToTheCurrentPresentation) {
    RouteErrorReport(context_);
    plat::Application->HandleException(nullptr, plat::EConvertError("'x' is not a valid integer"));
    auto later = std::make_shared<test::RecordingPresentation>();
    // The error route looks up the context's presentation for each error: the second one goes to
    // the new recorder, and the first recorder keeps its single item.
    context_->SetPresentation(later);
    plat::Application->HandleException(nullptr, std::runtime_error("second"));
    EXPECT_THAT(recorder_->items, ElementsAre("error: 'x' is not a valid integer"));
    EXPECT_THAT(later->items, ElementsAre("error: second"));
    // The application object is shared by the whole process, so the handler is cleared for the
    // tests that follow.
    plat::Application->OnException = nullptr;
}

TEST(StreamPresentation, WritesOneLinePerItem) {
    std::ostringstream out;
    StreamPresentation stream(out);
    stream.Alert("a");
    stream.ShowHint("b");
    // With false as its last field the request is written as a topic not found, and the line names
    // the full path, not the bare topic.
    stream.OpenHelp(HelpRequest{"/h", "t.htm", "/h/t.htm", false});
    stream.ReportError("c");
    EXPECT_EQ(out.str(),
              "kestrum: alert: a\nkestrum: hint: b\nkestrum: help topic not found: /h/t.htm\n"
              "kestrum: error: c\n");
}

}  // namespace
}  // namespace kestrum
