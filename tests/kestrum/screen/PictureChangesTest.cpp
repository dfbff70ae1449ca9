// A window's changes over a small form of the platform's controls: a member that goes, a
// member that changes, a row scrolled into view, and a control shown or hidden, which gives
// the window whole. Each applied as the page applies it gives the whole picture.
#include <gtest/gtest.h>

#include "kestrum/screen/protocol/FormSnapshot.h"
#include "platform/treelist/TdxTreeList.h"
#include "platform/ui/TEdit.h"
#include "platform/ui/TForm.h"
#include "tests/kestrum/screen/PagePictures.h"

namespace kestrum::screen {
namespace {

using json = nlohmann::json;

class PictureChanges : public ::testing::Test {
  protected:
    void SetUp() override {
        edit_ = new plat::TEdit(&form_);
        edit_->Name = "edit";
        edit_->SetParent(&form_);
        edit_->Hint = "a hint";
        edit_->ShowHint = true;
        edit_->ParentShowHint = false;
        list_ = new plat::TdxTreeList(&form_);
        list_->Name = "list";
        list_->SetParent(&form_);
        list_->SetBounds(0, 30, 200, 18 + 3 * 18);  // three rows under the header
        auto* column = new plat::TdxTreeListColumn(&form_);
        column->SetTreeList(list_);
        for (int i = 0; i < 10; ++i)
            list_->Add()->SetValue(0, plat::Variant::FromAnsi(std::to_string(i)));
        form_.Show();
        Record(before_);
    }
    void Record(WindowPicture& picture) { RecordForm(picture, form_, 1, 1); }
    static json Whole(const WindowPicture& picture) {
        JsonWriter out;
        WriteWhole(out, picture);
        return json::parse(out.Text());
    }
    // The changes from the picture recorded last, checked against the whole picture.
    json Changes() {
        WindowPicture now;
        Record(now);
        JsonWriter out;
        WriteChanges(out, now, before_);
        const json changes = json::parse(out.Text());
        const std::optional<json> applied =
            page::WholePictures(json::array({Whole(before_)}), json::array({changes}));
        EXPECT_TRUE(applied);
        if (applied) {
            EXPECT_EQ(applied->at(0), Whole(now));
        }
        before_ = std::move(now);
        return changes;
    }

    plat::TForm form_{nullptr};
    plat::TEdit* edit_ = nullptr;
    plat::TdxTreeList* list_ = nullptr;
    WindowPicture before_;
};

TEST_F(PictureChanges, OnlyWhatDiffersIsCarried) {
    EXPECT_EQ(Changes(), json({{"controls", json::array()}, {"id", 1}, {"patch", true}}))
        << "nothing changed";

    edit_->SetText("new");
    edit_->Hint.clear();
    json changes = Changes();
    ASSERT_EQ(changes["controls"].size(), 1u);
    EXPECT_EQ(changes["controls"][0]["id"], "edit");
    EXPECT_EQ(changes["controls"][0]["gone"], json::array({"hint"}));
    EXPECT_EQ(changes["controls"][0]["set"]["text"], "new");

    // One row scrolled into view: the two the page holds are named by their index.
    list_->SetTopVisibleIndex(1);
    changes = Changes();
    ASSERT_EQ(changes["controls"].size(), 1u);
    const json& rows = changes["controls"][0]["rows"];
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], 1);
    EXPECT_EQ(rows[1], 2);
    EXPECT_EQ(rows[2]["index"], 3);
    EXPECT_EQ(changes["controls"][0]["set"]["topRow"], 1);

    form_.SetCaption("renamed");
    changes = Changes();
    EXPECT_EQ(changes["form"]["set"]["caption"], "renamed");
}

TEST_F(PictureChanges, AControlShownOrHiddenGivesTheWindowWhole) {
    edit_->SetVisible(false);
    json changes = Changes();
    EXPECT_FALSE(changes.contains("patch"));
    EXPECT_EQ(changes["controls"].size(), 1u) << "the list alone";
    edit_->SetVisible(true);
    changes = Changes();
    EXPECT_FALSE(changes.contains("patch"));
    EXPECT_EQ(changes["controls"].size(), 2u);
}

}  // namespace
}  // namespace kestrum::screen
