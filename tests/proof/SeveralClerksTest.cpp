// A clinic's shared dictionary on the PostgreSQL test server, set up with the SQL of the
// administrator's guide (docs/several-clerks.md, read from the page itself): an owner who
// creates the table, a clerk who saves, a viewer whose window opens read-only without an
// error and, opened again from the shelf, shows what a clerk saved meanwhile, and a clerk's
// host started before the table exists, which says what the administrator runs and serves
// its start page all the same.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <fstream>
#include <map>
#include <sstream>

#include "kestrum/database/Database.h"
#include "platform/ui/TButton.h"
#include "platform/ui/TForm.h"
#include "tests/kestrum/TestSupport.h"
#include "tests/proof/ProofRig.h"
#include "tests/proof/ScreenClient.h"

namespace proof {
namespace {

// The guide's SQL blocks by name: the ```sql block after each "<!-- sql: NAME -->" line.
std::map<std::string, std::string> GuideSql() {
    std::ifstream in(PELMORA_SOURCE_DIR "/docs/several-clerks.md");
    std::map<std::string, std::string> blocks;
    std::string line, name;
    bool inside = false;
    while (std::getline(in, line)) {
        if (line.rfind("<!-- sql: ", 0) == 0) {
            name = line.substr(10, line.find(" -->") - 10);
        } else if (!name.empty() && line == "```sql") {
            inside = true;
        } else if (inside && line == "```") {
            inside = false;
            name.clear();
        } else if (inside) {
            blocks[name] += line + "\n";
        }
    }
    return blocks;
}

// Runs a block one statement at a time: each of its statements ends a line with ';'.
void RunBlock(const std::string& connection, const std::string& block) {
    ASSERT_FALSE(block.empty()) << "the guide lacks a block";
    auto database = kestrum::OpenDatabase({connection, 5000});
    std::istringstream lines(block);
    std::string line, statement;
    while (std::getline(lines, line)) {
        statement += line + "\n";
        if (!line.empty() && line.back() == ';') {
            database->Execute(statement);
            statement.clear();
        }
    }
    EXPECT_EQ(statement, "") << "a statement without its ';'";
}

// The admin connection string's server (host= and port=) with the login and database given.
std::string LoginTo(const std::string& admin, const std::string& user, const std::string& db) {
    std::istringstream words(admin);
    std::string word, server;
    while (words >> word) {
        if (word.rfind("host=", 0) == 0 || word.rfind("port=", 0) == 0) server += word + " ";
    }
    return server + "user=" + user + " dbname=" + db;
}

const char* const kDropEverything[] = {
    "DROP DATABASE IF EXISTS kestrum WITH (FORCE)",
    "DROP ROLE IF EXISTS clerk_wang",
    "DROP ROLE IF EXISTS viewer_li",
    "DROP ROLE IF EXISTS kestrum_clerks",
    "DROP ROLE IF EXISTS kestrum_viewers",
    "DROP ROLE IF EXISTS kestrum_owner",
};

class SeveralClerks : public ::testing::Test {
  protected:
    void SetUp() override {
        admin_ = kestrum::test::PgAdminConnection();
        if (admin_.empty()) GTEST_SKIP() << "no PostgreSQL test server is running";
        DropEverything();
    }
    void TearDown() override {
        if (!admin_.empty()) DropEverything();
    }
    void DropEverything() {
        auto database = kestrum::OpenDatabase({admin_, 5000});
        for (const char* statement : kDropEverything) database->Execute(statement);
    }

    std::string admin_;
};

plat::TButton* Button(plat::TForm* form, const char* name) {
    for (int i = 0; i < form->ComponentCount(); ++i) {
        if (form->Components(i)->Name == name)
            return dynamic_cast<plat::TButton*>(form->Components(i));
    }
    return nullptr;
}

// The spelling of relation 11 (夫, the list's fourth row) in a picture of the screen.
std::string HusbandSpell(const nlohmann::json& state) {
    const nlohmann::json* list = ScreenClient::ControlPicture(state, "Tlst_Relation");
    if (!list) return "(no list)";
    return (*list)["rows"][3]["cells"][2]["text"];
}

TEST_F(SeveralClerks, TheGuidesGrantsGiveTheClerkTheSaveAndTheViewerAReadOnlyWindow) {
    const std::map<std::string, std::string> sql = GuideSql();
    RunBlock(admin_, sql.count("roles") ? sql.at("roles") : "");
    RunBlock(admin_, sql.count("people") ? sql.at("people") : "");
    RunBlock(admin_, sql.count("database") ? sql.at("database") : "");
    const std::string owner = LoginTo(admin_, "kestrum_owner", "kestrum");
    const std::string clerk = LoginTo(admin_, "clerk_wang", "kestrum");
    const std::string viewer = LoginTo(admin_, "viewer_li", "kestrum");

    // The clerk's host starts before the owner made the table.
    {
        ScreenHost host(KESTRUM_HOST_PATH, clerk);
        std::string said;
        for (const std::string& line : host.StartLines()) said += line + "\n";
        EXPECT_NE(said.find("数据表 p_qsgx 不存在，本登录也无权创建它：请管理员以该表所有者的身份"
                            "运行 kestrum-host initdb，再为各登录授权。"),
                  std::string::npos)
            << said;
        EXPECT_NE(said.find("the administrator runs kestrum-host initdb as the table's owner, "
                            "then grants the clerks their rights"),
                  std::string::npos);
        EXPECT_EQ(said.find("CREATE TABLE"), std::string::npos) << said;
        ScreenClient client(host);
        const Reply state = client.Get("/api/state?since=-1");
        ASSERT_EQ(state.status, 200);
        EXPECT_EQ(state.Json()["shelf"]["groups"][0]["entries"][0]["title"], "亲属关系设置");
        const std::string note = state.Json()["shelf"]["note"];
        EXPECT_EQ(note.rfind("数据表 p_qsgx 不存在", 0), 0u) << "the start page says it too";
        EXPECT_NE(said.find(note + "\n"), std::string::npos) << note;
    }

    // The owner sets up the table with the real program, then grants.
    ChildProcess initdb({KESTRUM_HOST_PATH, "initdb", "--database", owner});
    std::string line;
    while (initdb.ReadLine(line, 60000)) {
    }
    const int status = initdb.Wait();
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // Before the grants a clerk's host is told that they are still to come.
    {
        ScreenHost host(KESTRUM_HOST_PATH, clerk);
        std::string said;
        for (const std::string& line : host.StartLines()) said += line + "\n";
        EXPECT_NE(said.find("数据表 p_qsgx 已存在，但本登录无权读取它：请管理员为各登录授权。"),
                  std::string::npos)
            << said;
        ScreenClient client(host);
        EXPECT_EQ(client.Get("/api/state?since=-1").status, 200);
    }
    RunBlock(owner, sql.count("grants") ? sql.at("grants") : "");

    {
        auto shown = std::make_shared<RecordingPresentation>();
        HostRig rig(HostSettings(clerk), shown);
        EXPECT_EQ(rig.Context().Rights(), "1");
        WindowUser window(rig.Open());
        EXPECT_TRUE(Button(window.Form(), "But_mod")->Enabled());
        window.EnterModification(window.FindRow("11"), "FU", "FW");
        window.PressSave();
        EXPECT_TRUE(shown->errors.empty()) << shown->errors.front();
        EXPECT_EQ(shown->hints, std::vector<std::string>{"11  \r\n夫\r\n修改成功！"});
        EXPECT_FALSE(rig.Context().ModifyRefusedByDatabase());
        rig.Close(window.Form());
    }
    {
        auto shown = std::make_shared<RecordingPresentation>();
        kestrum::Settings settings = HostSettings(viewer);
        settings.rights = "1&&5";  // the settings cannot raise what the database refuses
        HostRig rig(settings, shown);
        WindowUser window(rig.Open());
        EXPECT_FALSE(Button(window.Form(), "But_mod")->Enabled()) << "修改 disabled";
        EXPECT_GT(window.RowCount(), 80) << "the list is there to read";
        EXPECT_TRUE(shown->errors.empty()) << shown->errors.front();
        EXPECT_TRUE(shown->alerts.empty()) << shown->alerts.front();
        EXPECT_EQ(rig.Context().Rights(), "5");
        EXPECT_TRUE(rig.Context().ModifyRefusedByDatabase());
        rig.Close(window.Form());
    }

    // The viewer's host says on its start page why its window is read-only.
    ScreenHost host(KESTRUM_HOST_PATH, viewer);
    ScreenClient client(host);
    const Reply state = client.Get("/api/state?since=-1");
    ASSERT_EQ(state.status, 200);
    EXPECT_EQ(state.Json()["shelf"]["note"],
              "本登录在数据库中只有查看权限，亲属关系只能查看，不能修改（请管理员授权）。");

    // The viewer's window, hidden with its exit button while a clerk's host (this process)
    // saves, shows the saved codes when it is opened again from the shelf.
    nlohmann::json opened = client.Post("/api/open", nlohmann::json{{"entry", 0}}).Json();
    ASSERT_EQ(HusbandSpell(opened), "FU");
    const int window = ScreenClient::WindowId(opened);
    const nlohmann::json hide = {
        {"events", {{{"window", window}, {"type", "click"}, {"control", "But_close"}}}}};
    EXPECT_TRUE(client.Post("/api/input", hide).Json()["windows"].empty());
    {
        auto shown = std::make_shared<RecordingPresentation>();
        HostRig rig(HostSettings(clerk), shown);
        WindowUser clerkWindow(rig.Open());
        clerkWindow.EnterModification(clerkWindow.FindRow("11"), "ZF", "ZW");
        clerkWindow.PressSave();
        EXPECT_EQ(shown->hints.back(), "11  \r\n夫\r\n修改成功！");
        rig.Close(clerkWindow.Form());
    }
    opened = client.Post("/api/open", nlohmann::json{{"entry", 0}}).Json();
    EXPECT_EQ(HusbandSpell(opened), "ZF") << "the list as stored now";
    host.Stop();

    ScreenHost clerkHost(KESTRUM_HOST_PATH, clerk);
    ScreenClient clerkClient(clerkHost);
    EXPECT_EQ(clerkClient.Get("/api/state?since=-1").Json()["shelf"]["note"], "");
}

}  // namespace
}  // namespace proof
