// The page's side of the screen without a browser: the real libPelmora.so on the shelf, its
// window over a seeded SQLite database through the host's own automation objects, driven by
// the events the page sends and observed in the pictures the page draws from.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kestrum/automation/AutomationServer.h"
#include "kestrum/automation/ErrorReport.h"
#include "kestrum/automation/HostContext.h"
#include "kestrum/database/RelationTable.h"
#include "kestrum/screen/protocol/FormSnapshot.h"
#include "kestrum/screen/protocol/WindowInput.h"
#include "kestrum/screen/session/ScreenModel.h"
#include "kestrum/settings/HostPaths.h"
#include "platform/ui/ControlPath.h"
#include "platform/ui/TApplication.h"
#include "platform/ui/TCustomEdit.h"
#include "platform/ui/TForm.h"
#include "tests/kestrum/TestSupport.h"
#include "tests/kestrum/screen/PagePictures.h"

namespace kestrum::screen {
namespace {

using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The control of a window's picture with that id, or null.
const json* Find(const json& controls, const std::string& id) {
    for (const json& control : controls) {
        if (control["id"] == id) return &control;
        if (control.contains("children")) {
            if (const json* found = Find(control["children"], id)) return found;
        }
    }
    return nullptr;
}

void CollectKind(const json& controls, const std::string& kind, std::vector<std::string>& ids) {
    for (const json& control : controls) {
        if (control["kind"] == kind) ids.push_back(control["id"]);
        if (control.contains("children")) CollectKind(control["children"], kind, ids);
    }
}

class ScreenModelTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const HostPaths paths{dir_ / "config", dir_ / "data", PELMORA_BINARY_DIR "/bin"};
        Settings settings = DefaultSettings(paths);
        settings.database = (dir_ / "kestrum.db").string();
        settings.helpFolder = dir_ / "help";
        std::filesystem::create_directories(settings.helpFolder);
        std::filesystem::copy_file(PELMORA_SOURCE_DIR "/help/RelationSet_bz.htm",
                                   settings.helpFolder / "RelationSet_bz.htm");
        colour1_ = settings.color1;
        colour2_ = settings.color2;
        auto codes = test::Codes();
        SetUpDatabase({settings.database, settings.busyTimeoutMs}, *codes);
        presentation_ = std::make_shared<ScreenPresentation>(settings.helpFolder);
        context_ = std::make_shared<HostContext>(settings, codes, presentation_);
        RouteErrorReport(context_);
        automation_ = std::make_unique<AutomationServer>(context_);
        modules_.Load(PELMORA_MODULE_PATH);
        shelf_ = std::make_unique<Shelf>(modules_);
        model_ = std::make_unique<ScreenModel>(*shelf_, *presentation_);
    }
    void TearDown() override {
        model_.reset();
        shelf_->FreeWindows([](const std::string& message) { ADD_FAILURE() << message; });
    }

    // The model's answers, read as the page reads them.
    json State(int since) { return json::parse(model_->StateText(since)); }
    json Quit() { return json::parse(model_->QuitText()); }
    json Dismiss(const json& request) { return json::parse(model_->DismissText(request)); }

    json Open() {
        json state = json::parse(model_->OpenText({{"entry", 0}, {"since", since_}}));
        since_ = state["lastNote"];
        if (!state["windows"].empty()) window_ = state["windows"][0]["id"];
        return state;
    }
    // Sends the events to the shown window, as one request of the page.
    json Send(json events) {
        for (json& event : events) event["window"] = window_;
        json state = json::parse(model_->InputText({{"events", events}, {"since", since_}}));
        since_ = state["lastNote"];
        return state;
    }
    static const json& Window(const json& state) { return state["windows"].at(0); }
    static const json& Control(const json& state, const std::string& id) {
        const json* control = Find(Window(state)["controls"], id);
        if (!control) throw std::runtime_error("no control " + id + " in the picture");
        return *control;
    }
    plat::TCustomEdit* Edit(const std::string& name) {
        plat::TForm* form = plat::Application->Forms().back();
        return dynamic_cast<plat::TCustomEdit*>(plat::FindControl(*form, name));
    }
    static json Key(int vk, const char* modifier = nullptr) {
        json key = {{"type", "key"}, {"vk", vk}};
        if (modifier) key[modifier] = true;
        return key;
    }
    // A key the page held back, with the characters it types.
    static json KeyText(int vk, const std::string& text) {
        return {{"type", "key"}, {"vk", vk}, {"text", text}};
    }
    static json TypedText(const std::string& text) { return {{"type", "text"}, {"text", text}}; }
    static json EditTo(const std::string& text, int start, int end) {
        return {{"type", "edit"},
                {"control", "Edt_Spell"},
                {"text", text},
                {"selStart", start},
                {"selEnd", end}};
    }

    test::TempDir dir_;
    int32_t colour1_ = 0, colour2_ = 0;
    std::shared_ptr<ScreenPresentation> presentation_;
    std::shared_ptr<HostContext> context_;
    std::unique_ptr<AutomationServer> automation_;
    ModuleHost modules_;
    std::unique_ptr<Shelf> shelf_;
    std::unique_ptr<ScreenModel> model_;
    int since_ = -1;
    int window_ = 0;
};

TEST_F(ScreenModelTest, TheShelfOpensTheWindowWithOnlyTheRowsInView) {
    const json shelf = State(-1)["shelf"];
    ASSERT_EQ(shelf["groups"].size(), 1u);
    EXPECT_EQ(shelf["groups"][0]["title"], "基础设置");
    EXPECT_EQ(shelf["groups"][0]["entries"][0]["title"], "亲属关系设置");
    EXPECT_TRUE(State(-1)["windows"].empty()) << "nothing is created before it is opened";

    json state = Open();
    ASSERT_EQ(state["windows"].size(), 1u);
    EXPECT_EQ(Window(state)["caption"], "亲属关系设置");
    EXPECT_EQ(Window(state)["width"], 479);
    EXPECT_EQ(Window(state)["height"], 442);
    EXPECT_TRUE(Window(state)["centred"]);
    EXPECT_EQ(Window(state)["activeControl"], "Tlst_Relation");
    std::vector<std::string> buttons;
    CollectKind(Window(state)["controls"], "button", buttons);
    EXPECT_THAT(buttons, ElementsAre("But_mod", "But_sav", "But_close"));
    EXPECT_EQ(Control(state, "But_mod")["caption"],
              json({{"before", "修改("}, {"key", "M"}, {"after", ")"}}));

    const json& list = Control(state, "Tlst_Relation");
    EXPECT_EQ(list["count"], 84);
    EXPECT_EQ(list["visibleRows"], 18);
    ASSERT_EQ(list["rows"].size(), 18u) << "only the rows in view are painted";
    EXPECT_EQ(list["rows"][0]["cells"][0]["text"], "01");
    EXPECT_EQ(list["rows"][0]["cells"][0]["color"], CssColour(colour1_)) << "the focused row";
    EXPECT_EQ(list["rows"][0]["cells"][0]["fontColor"], "#ffffff");
    EXPECT_EQ(list["rows"][1]["cells"][3]["color"], CssColour(colour2_)) << "an odd row";
    EXPECT_EQ(list["rows"][2]["cells"][1]["color"], "#ffffff") << "an even row";

    state = Send({{{"type", "scrollTo"}, {"control", "Tlst_Relation"}, {"top", 1000}}});
    const json& end = Control(state, "Tlst_Relation");
    EXPECT_EQ(end["topRow"], 66);
    EXPECT_EQ(end["top"], 1) << "the bounds stay";
    ASSERT_EQ(end["rows"].size(), 18u);
    EXPECT_EQ(end["rows"][0]["index"], 66);
    EXPECT_EQ(end["rows"][17]["cells"][0]["text"], "99");
    state = Send({{{"type", "scroll"}, {"control", "Tlst_Relation"}, {"rows", -3}}});
    EXPECT_EQ(Control(state, "Tlst_Relation")["rows"][0]["index"], 63);
}

// Opening a hidden window again from the shelf gives a fresh window over the table as stored
// now, a save made meanwhile by another host included; a window hidden with typed, unsaved
// input is shown as it was left.
TEST_F(ScreenModelTest, OpeningAgainGivesAFreshWindowUnlessItHoldsUnsavedInput) {
    json state = Open();
    const int first = Window(state)["id"];
    Send({{{"type", "clickRow"}, {"control", "Tlst_Relation"}, {"row", 5}}});
    state = Send({{{"type", "click"}, {"control", "But_close"}}});
    EXPECT_TRUE(state["windows"].empty()) << "the exit button hides the window";
    EXPECT_FALSE(state["shelf"]["groups"][0]["entries"][0]["open"]);

    // Another host saves relation 22 (长子, row 7) while the window is hidden.
    OpenDatabase(context_->Database())
        ->Execute("update p_qsgx set spell = 'QTZ', fivestrokes = 'QTW' where relationcode = '22'");
    state = Open();
    ASSERT_EQ(state["windows"].size(), 1u);
    const int second = Window(state)["id"];
    EXPECT_NE(second, first) << "a new window";
    EXPECT_EQ(modules_.WindowCount(), 1u) << "the hidden one was freed";
    EXPECT_EQ(Control(state, "Tlst_Relation")["focusedRow"], 0) << "the list was loaded anew";
    EXPECT_EQ(Control(state, "Tlst_Relation")["rows"][7]["cells"][2]["text"], "QTZ");

    // Typed into, then hidden with the close box: the same window, the input kept.
    Send(
        {{{"type", "dblclickRow"}, {"control", "Tlst_Relation"}, {"row", 7}}, EditTo("XYZ", 3, 3)});
    state = Send({{{"type", "close"}}});
    EXPECT_TRUE(state["windows"].empty()) << "the close box hides it too";
    state = Open();
    ASSERT_EQ(state["windows"].size(), 1u);
    EXPECT_EQ(Window(state)["id"], second);
    EXPECT_EQ(Control(state, "Edt_Spell")["text"], "XYZ");
    EXPECT_EQ(modules_.WindowCount(), 1u);
}

TEST_F(ScreenModelTest, EditsCountCharactersForThePageAndBytesForTheControl) {
    Open();
    json state = Send({{{"type", "dblclickRow"}, {"control", "Tlst_Relation"}, {"row", 0}}});
    EXPECT_EQ(Window(state)["activeControl"], "Edt_Spell");
    EXPECT_EQ(Control(state, "Edt_Spell")["selStart"], 0);
    EXPECT_EQ(Control(state, "Edt_Spell")["selEnd"], 2) << "the focus selected \"BR\"";

    state = Send({EditTo("长Z", 1, 1)});
    EXPECT_EQ(Control(state, "Edt_Spell")["text"], "长Z");
    EXPECT_EQ(Control(state, "Edt_Spell")["selStart"], 1);
    EXPECT_EQ(Edit("Edt_Spell")->SelStart(), 2) << "after the two bytes of 长";
    state = Send({EditTo("长Z", 2, 0)});
    EXPECT_EQ(Edit("Edt_Spell")->SelStart(), 0);
    EXPECT_EQ(Edit("Edt_Spell")->SelLength(), 3);
    EXPECT_EQ(Control(state, "Edt_Spell")["selEnd"], 2);

    state = Send({EditTo("长ZABCD", 7, 7)});
    EXPECT_EQ(Control(state, "Edt_Spell")["text"], "长ZAB") << "five bytes at most";
    EXPECT_EQ(Control(state, "Edt_Spell")["selStart"], 4);
}

TEST_F(ScreenModelTest, ACharacterOutsideGb2312IsRefusedWithItsReason) {
    Open();
    Send({{{"type", "dblclickRow"}, {"control", "Tlst_Relation"}, {"row", 0}}});
    Send({EditTo("B", 1, 1)});
    for (const std::string character : {"😀", "€", "한", "ä"}) {
        SCOPED_TRACE(character);
        json state = Send({EditTo("B" + character, 2, 2)});
        ASSERT_EQ(state["refusals"].size(), 1u);
        EXPECT_EQ(state["refusals"][0]["control"], "Edt_Spell");
        EXPECT_THAT(state["refusals"][0]["text"].get<std::string>(),
                    HasSubstr("“" + character + "”不在 GB2312 字符集中"));
        EXPECT_EQ(Control(state, "Edt_Spell")["text"], "B") << "the text stays as it was";
    }
    json state = Send({EditTo("Bü", 2, 2)});
    EXPECT_TRUE(state["refusals"].empty()) << "ü is a GB2312 character";
    EXPECT_EQ(Control(state, "Edt_Spell")["text"], "Bü");
    // Held keys and typed text are refused the same way, for the field that has the focus.
    for (const json& event : {KeyText('A', "😀"), TypedText("a😀")}) {
        SCOPED_TRACE(event.dump());
        state = Send({event});
        ASSERT_EQ(state["refusals"].size(), 1u);
        EXPECT_EQ(state["refusals"][0]["control"], "Edt_Spell");
        EXPECT_THAT(state["refusals"][0]["text"].get<std::string>(), HasSubstr("“😀”"));
        EXPECT_EQ(Control(state, "Edt_Spell")["text"], "Bü");
    }
}

// No key types a control character into an edit, and the import refuses the ones a
// relation would hold: an event that brings one is malformed, whichever way it types, and
// the field keeps its text.
TEST_F(ScreenModelTest, TypedControlCharactersAreRefused) {
    Open();
    Send({{{"type", "dblclickRow"}, {"control", "Tlst_Relation"}, {"row", 0}}});
    Send({EditTo("B", 1, 1)});
    for (const char* control : {"\t", "\r", "\n", "\x01", "\x1b", "\x1f", "\x7f"}) {
        const std::string text = std::string("A") + control + "C";
        SCOPED_TRACE(json(text).dump());
        for (const json& event : {EditTo(text, 3, 3), TypedText(text), KeyText('A', control)}) {
            SCOPED_TRACE(event["type"].get<std::string>());
            try {
                Send({event});
                ADD_FAILURE() << "the event was taken";
            } catch (const BadInput& error) {
                EXPECT_THAT(error.what(), HasSubstr("holds the control character U+00"));
            }
        }
        EXPECT_EQ(Control(State(since_), "Edt_Spell")["text"], "B");
    }
    // The characters beside them are typed.
    EXPECT_EQ(Control(Send({EditTo("B ~", 3, 3)}), "Edt_Spell")["text"], "B ~");
    EXPECT_EQ(Control(Send({TypedText("!")}), "Edt_Spell")["text"], "B ~!");
}

// A drag beyond the window's edge cannot make a column wider than a screen shows, nor
// narrower than the list's own minimum.
TEST_F(ScreenModelTest, AColumnsWidthIsBoundedToWhatAScreenShows) {
    const json opened = Open();
    const auto width = [](const json& state) {
        return Control(state, "Tlst_Relation")["columns"][1]["width"].get<int>();
    };
    const int minimum = Control(opened, "Tlst_Relation")["columns"][1]["minWidth"].get<int>();
    const auto resize = [&](int to) {
        return Send({{{"type", "resizeColumn"},
                      {"control", "Tlst_Relation"},
                      {"column", 1},
                      {"width", to}}});
    };
    EXPECT_EQ(width(resize(120)), 120);
    EXPECT_EQ(width(resize(999999999)), 8192);
    EXPECT_EQ(width(resize(8191)), 8191);
    EXPECT_EQ(width(resize(-999999999)), minimum);
}

// Keys the page held back meet an alert as a desktop message box: Enter, Esc or Space
// answer it, whatever else arrives while it is up is lost, and the keys after the answer go
// to the field the handler focused.
TEST_F(ScreenModelTest, HeldKeysMeetAnAlertAsADesktopMessageBoxDoes) {
    Open();
    const json clickRow = {{"type", "clickRow"}, {"control", "Tlst_Relation"}, {"row", 3}};
    for (const int answer : {13, 27, 32}) {
        SCOPED_TRACE(answer);
        Send({{{"type", "dblclickRow"}, {"control", "Tlst_Relation"}, {"row", 0}}});
        json state = Send({EditTo("", 0, 0), Key(13), KeyText('Q', "Q"), TypedText("W"), clickRow,
                           Key(13, "alt")});
        ASSERT_TRUE(state["box"].is_object());
        EXPECT_EQ(state["box"]["text"], "拼音码值输入无效！请重新选择");
        EXPECT_EQ(Control(state, "Edt_Spell")["text"], "");
        EXPECT_EQ(Control(state, "Tlst_Relation")["focusedRow"], 0) << "the click was lost";

        state = Send({KeyText('E', "E"), KeyText(answer, answer == 32 ? " " : ""),
                      KeyText('X', "X"), KeyText('Y', "Y")});
        EXPECT_TRUE(state["box"].is_null());
        EXPECT_EQ(Window(state)["activeControl"], "Edt_Spell") << "where the handler put the focus";
        EXPECT_EQ(Control(state, "Edt_Spell")["text"], "XY");
    }
    // The page's button answers the box too.
    json state = Send({EditTo("", 0, 0), Key(13)});
    state = Dismiss({{"box", state["box"]["id"]}, {"since", since_}});
    EXPECT_TRUE(state["box"].is_null());
    EXPECT_EQ(Control(Send({KeyText('Z', "Z")}), "Edt_Spell")["text"], "Z");
}

// The shelf's quit asks first only while a shown window holds typed, unsaved input; Esc, 取消
// or the close box keep the host running, Enter or 确定 quit.
TEST_F(ScreenModelTest, QuitAsksFirstOnlyWithTypedUnsavedInput) {
    Open();
    const json modify = {{"type", "dblclickRow"}, {"control", "Tlst_Relation"}, {"row", 0}};
    Send({modify});
    // The modify mode alone is no typed input: a second model of the same windows (this one
    // must go on) quits at once.
    EXPECT_TRUE(json::parse(ScreenModel(*shelf_, *presentation_).QuitText())["quitting"]);
    Send({EditTo("XYZ", 3, 3)});

    const auto question = [&] {
        json state = Quit();
        EXPECT_FALSE(state["quitting"]);
        EXPECT_EQ(state["box"]["kind"], "question");
        EXPECT_EQ(state["box"]["text"], "有未保存的修改，确定退出主机吗？");
        return state["box"]["id"].get<int>();
    };
    question();
    json state = Send({KeyText('Q', "Q"), Key(27)});
    EXPECT_TRUE(state["box"].is_null());
    EXPECT_FALSE(state["quitting"]);
    EXPECT_EQ(Control(state, "Edt_Spell")["text"], "XYZ") << "the input is kept";
    state = Dismiss({{"box", question()}, {"accept", false}});
    EXPECT_TRUE(state["box"].is_null());
    EXPECT_FALSE(model_->Quitting());
    state = Send({Key(13)});
    EXPECT_TRUE(state["box"].is_null());
    EXPECT_EQ(Window(state)["activeControl"], "Edt_Five") << "Enter went to the window";

    question();
    EXPECT_TRUE(Send({Key(13)})["quitting"]);
    EXPECT_TRUE(model_->Quitting());
}

TEST_F(ScreenModelTest, QuitWithoutTypedInputQuitsAtOnce) {
    Open();
    Send({{{"type", "dblclickRow"}, {"control", "Tlst_Relation"}, {"row", 0}},
          EditTo("XYZ", 3, 3),
          {{"type", "clickRow"}, {"control", "Tlst_Relation"}, {"row", 1}}});
    json state = Quit();  // focusing another row dropped the input
    EXPECT_TRUE(state["box"].is_null());
    EXPECT_TRUE(state["quitting"]);
}

TEST_F(ScreenModelTest, AModificationSavedThroughThePagesEvents) {
    Open();
    const int row = 7;  // 22 长子
    json state = Send({{{"type", "dblclickRow"}, {"control", "Tlst_Relation"}, {"row", row}}});
    ASSERT_EQ(Control(state, "Edt_Relationcode")["text"], "22");
    state = Send({EditTo("CZX", 3, 3), Key(13)});
    EXPECT_EQ(Window(state)["activeControl"], "Edt_Five");
    state = Send({Key(13)});
    EXPECT_EQ(Window(state)["activeControl"], "But_sav");
    state = Send({Key(13)});
    ASSERT_EQ(state["notes"].size(), 1u);
    EXPECT_EQ(state["notes"][0]["kind"], "hint");
    EXPECT_EQ(state["notes"][0]["text"], "22  \r\n长子\r\n修改成功！");
    const json& list = Control(state, "Tlst_Relation");
    EXPECT_EQ(list["focusedRow"], row);
    EXPECT_EQ(list["rows"][row]["cells"][2]["text"], "CZX") << "read back from the database";
    EXPECT_FALSE(Control(state, "Edt_Spell")["active"]) << "back in the browse mode";
    EXPECT_TRUE(Send(json::array())["notes"].empty()) << "a note is delivered once";
}

// Every answer to a page that holds the last pictures carries only their changes; applied
// one after the other they give, at every step, the picture that a whole answer gives. Over
// the standard codes, more rows than the list shows.
TEST_F(ScreenModelTest, AnswersOfChangesGiveTheWholePictureAtEveryStep) {
    const json opened = Open();
    ASSERT_GT(Control(opened, "Tlst_Relation")["count"],
              Control(opened, "Tlst_Relation")["visibleRows"]);
    const auto list = [](json event) {
        event["control"] = "Tlst_Relation";
        return event;
    };
    struct Case {
        const char* name;
        std::vector<json> steps;  // each one request
    };
    const std::vector<Case> cases = {
        {"down and up", {Key(40), Key(40), Key(40), Key(38), Key(38)}},
        {"pages and ends", {Key(34), Key(34), Key(35), Key(33), Key(36)}},
        {"scrolling without the focus",
         {list({{"type", "scroll"}, {"rows", 3}}), list({{"type", "scrollTo"}, {"top", 40}}),
          Key(40)}},
        {"modifying",
         {json::array({{{"type", "dblclickRow"}, {"control", "Tlst_Relation"}, {"row", 2}}}),
          KeyText(65, "a"), KeyText(66, "b"), Key(8), Key(9), Key(27)}},
        {"a message box and its answer", {Key(77, "alt"), Key(13), Key(13), Key(13), Key(13)}},
    };
    int held = -1;
    json pictures = json::array();
    // The page's first answer is whole.
    {
        const json state = json::parse(model_->StateText(since_, {}, held));
        held = state["picture"];
        pictures = state["windows"];
    }
    size_t patches = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (size_t step = 0; step < c.steps.size(); ++step) {
            SCOPED_TRACE(step);
            json events = c.steps[step].is_array() ? c.steps[step] : json::array({c.steps[step]});
            for (json& event : events) event["window"] = window_;
            const json answer = json::parse(
                model_->InputText({{"events", events}, {"since", since_}, {"picture", held}}));
            since_ = answer["lastNote"];
            for (const json& w : answer["windows"]) patches += w.contains("patch") ? 1 : 0;
            const std::optional<json> applied = page::WholePictures(pictures, answer["windows"]);
            ASSERT_TRUE(applied) << "a change of a picture that the page holds";
            // The whole picture, asked for as a page that holds none; it is the next base.
            const json whole = json::parse(model_->StateText(since_, {}, -1));
            EXPECT_EQ(*applied, whole["windows"]);
            held = whole["picture"];
            pictures = whole["windows"];
        }
    }
    EXPECT_GT(patches, 20u) << "nearly every answer is one of changes";

    // A Down carries the list's focus and the rows it repainted, not the rows in view.
    const json down = {{"events", {{{"type", "key"}, {"vk", 40}, {"window", window_}}}},
                       {"since", since_},
                       {"picture", held}};
    const std::string changes = model_->InputText(down);
    const std::string whole = model_->StateText(since_);
    EXPECT_LT(changes.size() * 4, whole.size()) << changes;

    // A page that lost its place (an answer it never had) is given the pictures whole.
    const json stale = json::parse(model_->InputText(
        {{"events", {{{"type", "key"}, {"vk", 40}, {"window", window_}}}}, {"picture", held}}));
    for (const json& w : stale["windows"]) EXPECT_FALSE(w.contains("patch"));
}

TEST_F(ScreenModelTest, F1OpensTheShippedTopicAndAMissingTopicIsReported) {
    Open();
    json state = Send({Key(112)});
    ASSERT_EQ(state["notes"].size(), 1u);
    EXPECT_EQ(state["notes"][0]["kind"], "help");
    EXPECT_EQ(state["notes"][0]["url"], "/help/RelationSet_bz.htm");
    EXPECT_TRUE(state["box"].is_null());

    std::filesystem::remove(dir_ / "help" / "RelationSet_bz.htm");
    state = Send({Key(112)});
    EXPECT_TRUE(state["notes"].empty());
    ASSERT_TRUE(state["box"].is_object());
    EXPECT_EQ(state["box"]["kind"], "error");
    EXPECT_THAT(state["box"]["text"].get<std::string>(), HasSubstr("RelationSet_bz.htm"));
}

// The server sends each answer as text written without building the document: it must be
// the document's own compact dump, whatever the window shows (the list, an edit with a
// refusal, a help note, an error box), and a help note's address is the one it is given.
TEST_F(ScreenModelTest, TheAnswerTextIsTheDocumentsOwnDump) {
    const auto dumped = [](const std::string& text) {
        return json::parse(text).dump(-1, ' ', false, json::error_handler_t::replace);
    };
    const auto help = [](const std::string& url) { return url + "?ticket"; };
    const auto events = [&](json list) {
        for (json& event : list) event["window"] = window_;
        return json{{"events", list}, {"since", since_}};
    };
    std::string text = model_->OpenText({{"entry", 0}, {"since", since_}}, help);
    EXPECT_EQ(text, dumped(text));
    window_ = json::parse(text)["windows"][0]["id"];
    since_ = json::parse(text)["lastNote"];
    EXPECT_THAT(text, HasSubstr(R"("kind":"treelist")"));
    text = model_->InputText(events({Key(34)}), help);
    EXPECT_EQ(text, dumped(text));
    EXPECT_THAT(text, HasSubstr(R"("refusals":[])"));

    text = model_->InputText(
        events({{{"type", "dblclickRow"}, {"control", "Tlst_Relation"}, {"row", 0}},
                EditTo("B😀", 2, 2)}),
        help);
    EXPECT_EQ(text, dumped(text));
    EXPECT_EQ(json::parse(text)["refusals"].size(), 1u);
    EXPECT_THAT(text, HasSubstr(R"("kind":"edit")"));

    text = model_->InputText(events({Key(112)}), help);
    EXPECT_EQ(text, dumped(text));
    const json state = json::parse(text);
    ASSERT_EQ(state["notes"].size(), 1u);
    EXPECT_EQ(state["notes"][0]["url"], "/help/RelationSet_bz.htm?ticket");
    std::filesystem::remove(dir_ / "help" / "RelationSet_bz.htm");
    text = model_->InputText(events({Key(112)}), help);
    EXPECT_EQ(text, dumped(text));
    EXPECT_TRUE(json::parse(text)["box"].is_object());
    for (const std::string& other :
         {model_->StateText(-1), model_->QuitText(), model_->ClaimText("tab")}) {
        EXPECT_EQ(other, dumped(other));
    }
    EXPECT_EQ(json::parse(ScreenModel::ElsewhereText()), json({{"elsewhere", true}}));
}

TEST_F(ScreenModelTest, MalformedEventsAreRefusedAsBadInput) {
    Open();
    const std::vector<json> events = {
        json::object(),
        {{"type", "explode"}},
        {{"type", "key"}},
        {{"type", "key"}, {"vk", "13"}},
        {{"type", "key"}, {"vk", 0}},
        {{"type", "key"}, {"vk", 13}, {"shift", 1}},
        {{"type", "edit"}, {"control", "Edt_Spell"}, {"text", 5}, {"selStart", 0}, {"selEnd", 0}},
        {{"type", "clickRow"}, {"control", "Tlst_Relation"}},
    };
    for (const json& event : events) {
        SCOPED_TRACE(event.dump());
        EXPECT_THROW(Send({event}), BadInput);
    }
    EXPECT_THROW(model_->InputText({{"events", "all"}}), BadInput);
    EXPECT_THROW(model_->OpenText({{"entry", 7}}), BadInput);
}

TEST(ScreenPresentation, AnErrorOpenTwiceIsShownOnce) {
    ScreenPresentation presentation("/nonexistent");
    presentation.ReportError("E1");
    presentation.ReportError("E1");
    presentation.Alert("E1");
    presentation.ReportError("E2");
    ASSERT_NE(presentation.OpenBox(), nullptr);
    const int first = presentation.OpenBox()->id;
    EXPECT_TRUE(presentation.Dismiss(first));
    EXPECT_EQ(presentation.OpenBox()->kind, ScreenPresentation::BoxKind::Alert);
    EXPECT_TRUE(presentation.Dismiss(presentation.OpenBox()->id));
    EXPECT_EQ(presentation.OpenBox()->text, "E2");
    presentation.ReportError("E1");
    EXPECT_TRUE(presentation.Dismiss(presentation.OpenBox()->id));
    EXPECT_EQ(presentation.OpenBox()->text, "E1") << "once the first is answered, it shows again";
    EXPECT_FALSE(presentation.Dismiss(first));
}

}  // namespace
}  // namespace kestrum::screen
