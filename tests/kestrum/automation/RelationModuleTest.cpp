// The relation module as the host runs it: the real libPelmora.so loaded by the module host,
// its window created over a seeded SQLite database through the host's own automation objects.
#include <gtest/gtest.h>

#include "kestrum/automation/AutomationServer.h"
#include "kestrum/automation/ErrorReport.h"
#include "kestrum/automation/HostContext.h"
#include "kestrum/database/RelationTable.h"
#include "kestrum/modules/ModuleHost.h"
#include "kestrum/settings/HostPaths.h"
#include "platform/treelist/TdxTreeList.h"
#include "platform/ui/TApplication.h"
#include "platform/ui/TButton.h"
#include "platform/ui/TEdit.h"
#include "platform/ui/TForm.h"
#include "tests/common/TestText.h"
#include "tests/kestrum/TestSupport.h"

using namespace kestrum;

namespace {

// Takes the built module through its life in a host: the database is seeded, the context and
// server are set up, the module is loaded, and its window is shown, used and freed. Checks read
// the window's own controls, found by component name; the search gives null both for an unknown
// name and for a component of another type. The recording presentation must stay empty throughout,
// since a message or reported error would land there.
template <class T>
T* FindComponent(plat::TForm* form, const std::string& name) {
    for (int i = 0; i < form->ComponentCount(); ++i) {
        if (form->Components(i)->Name == name) return dynamic_cast<T*>(form->Components(i));
    }
    return nullptr;
}

TEST(RelationModuleThroughHost, TheWindowListsEverySeedRowByCodeWithTheFirstLoaded) {
    test::TempDir dir;
    // Config and data lie in the temporary folder; the last path is the build's own bin folder.
    const HostPaths paths{dir / "config", dir / "data", PELMORA_BINARY_DIR "/bin"};
    Settings settings = DefaultSettings(paths);
    settings.database = (dir / "kestrum.db").string();
    auto codes = test::Codes();
    SetUpDatabase({settings.database, settings.busyTimeoutMs}, *codes);
    auto presentation = std::make_shared<test::RecordingPresentation>();
    auto context = std::make_shared<HostContext>(settings, codes, presentation);
    // Sends errors the application handles to the recorder, so a failure inside the window's code
    // shows in the checks below.
    RouteErrorReport(context);
    // Must exist before the window is created, which gets its data through the automation objects.
    AutomationServer server(context);
    ModuleHost modules;
    const ModuleHost::Module& module = modules.Load(PELMORA_MODULE_PATH);
    EXPECT_EQ("基础设置", module.info.groupTitle);
    EXPECT_EQ("亲属关系设置", module.info.entryTitle);

    plat::TForm* window = modules.CreateModuleWindow(module);
    ASSERT_NE(nullptr, window);
    window->Show();
    // The message is evaluated only when the check fails, and then the list has an element 0 to
    // show.
    EXPECT_TRUE(presentation->items.empty()) << presentation->items[0];

    auto* list = FindComponent<plat::TdxTreeList>(window, "Tlst_Relation");
    ASSERT_NE(nullptr, list);
    const auto seed = StandardRelations();
    ASSERT_EQ(static_cast<int>(seed.size()), list->Count());
    // Column 0 holds the code and column 1 the name. Comparing by index checks the order of the
    // rows as well as their content.
    for (int i = 0; i < list->Count(); ++i) {
        EXPECT_EQ(seed[i].code, U8(list->Items(i)->GetString(0))) << i;
        EXPECT_EQ(seed[i].name, U8(list->Items(i)->GetString(1))) << i;
    }
    // The first row has the focus and its values fill the edit fields without a click.
    EXPECT_EQ(list->Items(0), list->GetFocused());
    EXPECT_EQ("01", U8(FindComponent<plat::TEdit>(window, "Edt_Relationcode")->Text()));
    EXPECT_EQ("本人", U8(FindComponent<plat::TEdit>(window, "Edt_Relationname")->Text()));
    EXPECT_EQ("BR", U8(FindComponent<plat::TEdit>(window, "Edt_Spell")->Text()));
    EXPECT_EQ(list, window->ActiveControl());

    // The host's codes reach the window: a name typed in the add mode proposes its codes.
    auto* add = FindComponent<plat::TButton>(window, "But_add");
    plat::RunGuarded(window, [&] { add->Click(); });
    auto* name = FindComponent<plat::TEdit>(window, "Edt_Relationname");
    // The name field takes the focus first, then the text, then Return; the code fields are read
    // after that.
    window->UserClick(name);
    window->UserTypeText(GB("长女"));
    window->UserKeyDown(plat::VK_RETURN, 0);
    // One letter per character: 长 is read zhang here, not chang, and 女 is nü, which gives ZN.
    EXPECT_EQ("ZN", U8(FindComponent<plat::TEdit>(window, "Edt_Spell")->Text()));
    EXPECT_EQ("TV", U8(FindComponent<plat::TEdit>(window, "Edt_Five")->Text()));
    EXPECT_TRUE(presentation->items.empty()) << presentation->items[0];

    // Freed through the host that created it, while the server and context are still alive; the
    // host must then count no window.
    modules.FreeWindow(window);
    EXPECT_EQ(0u, modules.WindowCount());
}

}  // namespace
