// The module's entry points, called as a host calls them: through dlopen of the built library.
// Each test runs in a process of its own, so each sees a fresh load of the module.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/library/ModuleLibrary.h"
#include "platform/treelist/TdxTreeList.h"
#include "platform/ui/TApplication.h"
#include "platform/ui/TForm.h"
#include "tests/common/TestText.h"

using namespace plat;

namespace {

// Loads the built module and checks its entry points through the status codes and output locations
// a host would see. SetUp first installs an exception handler on the shared Application and then
// loads the library, so errors raised while a window is built inside the module end up in errors.
// Create makes a window and returns it as a TForm, and the number of forms in Application shows
// what a call created or destroyed.
class ModuleEntry : public ::testing::Test {
  protected:
    void SetUp() override {
        Application->OnException = [this](TObject*, const std::exception& e) {
            errors.push_back(e.what());
        };
        library = ModuleLibrary::Load(PELMORA_MODULE_PATH);
    }
    // The handler captures this fixture, while Application outlives it, so it has to be removed
    // before the fixture goes.
    void TearDown() override { Application->OnException = nullptr; }

    TForm* Create() {
        void* window = nullptr;
        int32_t kind = 0;
        // EXPECT is used because the ASSERT macros cannot stand in a function that returns a
        // value. After a failure the caller may get a null pointer.
        EXPECT_EQ(0, library->CreateModule(&window, 11, 12, 13, 14, 15, &kind));
        EXPECT_EQ(2, kind);
        return static_cast<TForm*>(window);
    }

    std::unique_ptr<ModuleLibrary> library;
    std::vector<std::string> errors;
};

size_t OwnedForms() {
    return Application->Forms().size();
}

TEST_F(ModuleEntry, GetModuleInfoWritesExactlyTheInformationString) {
    // The filler byte makes every write visible: the text takes 52 bytes, its terminator is at
    // index 52, and the bytes from 53 to 79 must still hold 0xCC.
    std::vector<char> buffer(80, '\xCC');
    char* address = buffer.data();
    EXPECT_EQ(0, library->GetModuleInfo(0xDEADBEEF, &address));
    EXPECT_EQ(buffer.data(), address);
    const std::string expected = GB("Pelmora,Basic(基础设置),RelSet(亲属关系设置),2(8),P1");
    ASSERT_EQ(52u, expected.size());
    EXPECT_EQ(expected, std::string(buffer.data()));
    EXPECT_EQ('\0', buffer[52]);
    for (size_t i = 53; i < buffer.size(); ++i) EXPECT_EQ('\xCC', buffer[i]) << i;
}

TEST_F(ModuleEntry, NullLocationsGiveAFailureStatusNotACrash) {
    EXPECT_NE(0, library->GetModuleInfo(0, nullptr));
    char* none = nullptr;
    EXPECT_NE(0, library->GetModuleInfo(0, &none));
    // The 7, and the address 0x1 further down, are marks that a failed call must leave unchanged.
    // The address is only compared and never followed.
    int32_t kind = 7;
    EXPECT_NE(0, library->CreateModule(nullptr, 0, 0, 0, 0, 0, &kind));
    EXPECT_EQ(7, kind);
    void* window = reinterpret_cast<void*>(0x1);
    EXPECT_NE(0, library->CreateModule(&window, 0, 0, 0, 0, 0, nullptr));
    EXPECT_EQ(reinterpret_cast<void*>(0x1), window);
    EXPECT_EQ(0u, OwnedForms());
}

TEST_F(ModuleEntry, RefreshModuleDoesNothing) {
    EXPECT_EQ(0, library->RefreshModule(0, 0));
    EXPECT_EQ(0, library->RefreshModule(~uintptr_t{0}, 42));
}

TEST_F(ModuleEntry, FreeModuleBeforeAnyCreationDestroysNothing) {
    // A form the host made itself: the module must not touch it.
    auto* foreign = new TForm(Application);
    void* window = foreign;
    EXPECT_EQ(0, library->FreeModule(&window));
    // The call succeeds without destroying anything, so the test still owns the form and deletes
    // it itself.
    EXPECT_EQ(1u, OwnedForms());
    EXPECT_EQ(foreign, window);
    delete foreign;
}

TEST_F(ModuleEntry, CreateModuleCompletesTheWindowWithoutHostObjects) {
    TForm* form = Create();
    ASSERT_NE(nullptr, form);
    // No automation classes are registered: the start-up handler's error is reported and
    // the window is built all the same.
    ASSERT_EQ(1u, errors.size());
    // The message must name the class that could not be created, which shows that the one error is
    // the expected one.
    EXPECT_NE(std::string::npos, errors[0].find("Kestrum.DataCtl")) << errors[0];
    EXPECT_EQ(GB("亲属关系设置"), form->Caption());
    EXPECT_FALSE(form->Visible());
    EXPECT_EQ(form->Owner(), Application);
    EXPECT_GT(form->ComponentCount(), 20);
}

TEST_F(ModuleEntry, TwoCreationsGiveTwoWindowsAndFreeModuleDestroysEach) {
    TForm* first = Create();
    TForm* second = Create();
    ASSERT_NE(first, second);
    EXPECT_EQ(2u, OwnedForms());
    std::vector<TdxTreeList*> lists;
    for (TForm* form : {first, second}) {
        for (int i = 0; i < form->ComponentCount(); ++i) {
            if (auto* list = dynamic_cast<TdxTreeList*>(form->Components(i))) lists.push_back(list);
        }
    }
    // One tree list from each window makes two; different addresses and the right parent form show
    // that the windows share no controls.
    ASSERT_EQ(2u, lists.size());
    EXPECT_NE(lists[0], lists[1]);
    EXPECT_EQ(first, lists[0]->ParentForm());

    void* window = first;
    EXPECT_EQ(0, library->FreeModule(&window));
    EXPECT_EQ(first, window);  // the host's location is not cleared
    ASSERT_EQ(1u, OwnedForms());
    EXPECT_EQ(second, Application->Forms()[0]);

    // A location that holds a null window is accepted with status 0 and leaves the second window
    // alone.
    void* none = nullptr;
    EXPECT_EQ(0, library->FreeModule(&none));
    EXPECT_EQ(1u, OwnedForms());

    window = second;
    EXPECT_EQ(0, library->FreeModule(&window));
    EXPECT_EQ(0u, OwnedForms());
}

}  // namespace
