// The control tree: children visited by kind and order, aligned layout inside bevels, the
// form fitting itself to its children, ownership and what an early destruction leaves.
#include <gtest/gtest.h>

#include "platform/Exceptions.h"
#include "platform/treelist/TdxTreeList.h"
#include "platform/ui/TButton.h"
#include "platform/ui/TEdit.h"
#include "platform/ui/TLabel.h"
#include "platform/ui/TPanel.h"
#include "tests/common/TestText.h"
#include "tests/platform_ui/UiTestSupport.h"

using namespace plat;
using uitest::Make;

namespace {

// A position with a size, as the setters take it. TRect, in contrast, holds four edges: the button
// at 389,65 sized 75 x 25 is a Bounds of 389,65,75,25, while BoundsInForm reports its right edge
// as 464.
struct Bounds {
    int left, top, width, height;
    bool operator==(const Bounds&) const = default;
};

Bounds BoundsOf(const TControl* c) {
    return {c->Left(), c->Top(), c->Width(), c->Height()};
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Bounds. A failed comparison then prints 0,344,479,98 instead of raw bytes.
void PrintTo(const Bounds& b, std::ostream* os) {
    *os << b.left << "," << b.top << "," << b.width << "," << b.height;
}

TEST(ControlTree, ChildrenAreVisitedGraphicFirstThenWindowedEachInArrivalOrder) {
    TForm form(nullptr);
    auto* panel = Make<TPanel>(&form, &form, "panel");
    auto* edit1 = Make<TEdit>(&form, panel, "edit1");
    auto* label1 = Make<TLabel>(&form, panel, "label1");
    auto* button = Make<TButton>(&form, panel, "button");
    auto* label2 = Make<TLabel>(&form, panel, "label2");
    auto* edit2 = Make<TEdit>(&form, panel, "edit2");
    // A control that arrives from elsewhere joins the end of its kind.
    auto* elsewhere = Make<TPanel>(&form, &form, "other");
    auto* label0 = Make<TLabel>(&form, elsewhere, "label0");
    // Giving a new parent takes the label out of its old one as well, which the count of 0 for
    // elsewhere confirms below. It lands after label2, although both edits and the button were
    // already in the panel.
    label0->SetParent(panel);
    // Tab order is separate from the visiting order.
    edit2->SetTabOrder(0);

    std::vector<TControl*> visited;
    for (int i = 0; i < panel->GetControlCount(); ++i) visited.push_back(panel->GetControl(i));
    // Labels come first although edit1 arrived before them, and edit2 stays last although its tab
    // order is now 0. Code that walks children by index therefore can't take the index for a tab
    // position.
    EXPECT_EQ(visited, (std::vector<TControl*>{label1, label2, label0, edit1, button, edit2}));
    EXPECT_EQ(elsewhere->GetControlCount(), 0);
    // Six children make 0 to 5 the valid indexes. Both the first index past the end and a negative
    // one raise, so a caller can't probe for the end by waiting for a null.
    EXPECT_THROW(panel->GetControl(6), EListError);
    EXPECT_THROW(panel->GetControl(-1), EListError);
}

// The relation window's nesting: a panel without bevels holding a bottom panel and a
// client panel, each with a lowered inner bevel, and a list filling the client panel. The
// settings arrive in the order a layout sets them: bounds first, alignment and bevels after.
TEST(ControlTree, RelationWindowLayoutComesOutAtItsDesignedBounds) {
    TForm form(nullptr);
    // This start size differs from the expected 479 x 442 in both directions, so the final client
    // size can only come from the form fitting itself to panel1.
    form.SetClientSize(300, 200);
    auto* panel1 = Make<TPanel>(&form, &form);
    panel1->SetBounds(0, 0, 479, 442);
    panel1->BevelOuter = TBevelCut::None;
    auto* bottom = Make<TPanel>(&form, panel1);
    bottom->SetBounds(0, 0, 100, 98);
    bottom->SetAlign(TAlign::Bottom);
    bottom->BevelInner = TBevelCut::Lowered;
    bottom->BevelOuter = TBevelCut::None;
    auto* button = Make<TButton>(&form, bottom);
    button->SetBounds(389, 65, 75, 25);
    auto* panel2 = Make<TPanel>(&form, panel1);
    panel2->SetBounds(5, 5, 10, 10);
    panel2->SetAlign(TAlign::Client);
    panel2->BevelInner = TBevelCut::Lowered;
    panel2->BevelOuter = TBevelCut::None;
    auto* list = Make<TdxTreeList>(&form, panel2);
    list->SetBounds(0, 0, 10, 10);
    list->SetAlign(TAlign::Client);
    // Until here the form keeps its own size. Realign then works out the client size from panel1,
    // which has no alignment of its own and so keeps the bounds it was given.
    form.AutoSize = true;
    form.Realign();

    // The bottom panel keeps its height of 98 and takes the full width of panel1, so its top is
    // 442 - 98 = 344. What remains above it, 479 x 344, goes to panel2.
    EXPECT_EQ(BoundsOf(bottom), (Bounds{0, 344, 479, 98}));
    EXPECT_EQ(BoundsOf(panel2), (Bounds{0, 0, 479, 344}));
    // The lowered inner bevel of panel2 takes one pixel on every side: 479 - 2 = 477 wide and 344
    // - 2 = 342 high, starting at 1,1.
    EXPECT_EQ(BoundsOf(list), (Bounds{1, 1, 477, 342}));
    EXPECT_EQ(BoundsOf(button), (Bounds{389, 65, 75, 25}));  // not aligned: stays put
    EXPECT_EQ(form.ClientWidth(), 479);
    EXPECT_EQ(form.ClientHeight(), 442);
    EXPECT_EQ(list->BoundsInForm(), (TRect{1, 1, 478, 343}));
    // Offsets of the parents add up: 344 for the bottom panel plus 65 gives 409, and the far edges
    // are 389 + 75 = 464 and 409 + 25 = 434. The bevel of the bottom panel adds nothing, because a
    // child's position counts from the parent's corner and not from its client area.
    EXPECT_EQ(button->BoundsInForm(), (TRect{389, 409, 464, 434}));

    // Hiding the bottom panel gives its room to the client panel.
    bottom->SetVisible(false);
    // No Realign is called here: the change of visibility has to lay out panel1 again by itself,
    // so that panel2 grows to 344 + 98 = 442.
    EXPECT_EQ(BoundsOf(panel2), (Bounds{0, 0, 479, 442}));
}

// An aligned child keeps its own size only across the edge it takes, and the client area decides
// the rest. With a 20 x 10 child, bottom alignment gives top 79 - 10 = 69 and width 98, while
// right alignment gives left 99 - 20 = 79 and height 78.
TEST(ControlTree, EachAlignmentTakesItsEdgeOfTheClientArea) {
    struct Case {
        const char* name;
        TAlign align;
        Bounds expected;
    };
    // A 100 x 80 panel with the default raised outer bevel: client area 1,1 - 99,79.
    const Case cases[] = {
        {"top", TAlign::Top, {1, 1, 98, 10}},       {"bottom", TAlign::Bottom, {1, 69, 98, 10}},
        {"left", TAlign::Left, {1, 1, 20, 78}},     {"right", TAlign::Right, {79, 1, 20, 78}},
        {"client", TAlign::Client, {1, 1, 98, 78}}, {"none", TAlign::None, {30, 30, 20, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TPanel panel(nullptr);
        panel.SetBounds(0, 0, 100, 80);
        auto* child = Make<TPanel>(&panel, &panel);
        child->SetBounds(30, 30, 20, 10);
        child->SetAlign(c.align);
        EXPECT_EQ(BoundsOf(child), c.expected);
    }
}

TEST(ControlTree, EdgesAreTakenBeforeTheClientControlFillsTheRest) {
    TPanel panel(nullptr);
    panel.BevelOuter = TBevelCut::None;
    panel.SetBounds(0, 0, 100, 80);
    auto* client = Make<TPanel>(&panel, &panel);  // first in child order, laid out last
    client->SetAlign(TAlign::Client);
    auto* top = Make<TPanel>(&panel, &panel);
    // The width of 0 is no mistake to copy elsewhere: top alignment replaces it with the full
    // client width, and only the height of 10 is kept.
    top->SetBounds(0, 0, 0, 10);
    top->SetAlign(TAlign::Top);
    auto* left = Make<TPanel>(&panel, &panel);
    left->SetBounds(0, 0, 15, 0);
    left->SetAlign(TAlign::Left);
    auto* bottom = Make<TPanel>(&panel, &panel);
    bottom->SetBounds(0, 0, 0, 20);
    bottom->SetAlign(TAlign::Bottom);

    // Top and bottom are served first and span the whole width, although the left panel was made
    // before the bottom one. The left panel gets the height between them, 80 - 10 - 20 = 50, and
    // the client panel the remaining 85 x 50.
    EXPECT_EQ(BoundsOf(top), (Bounds{0, 0, 100, 10}));
    EXPECT_EQ(BoundsOf(bottom), (Bounds{0, 60, 100, 20}));
    EXPECT_EQ(BoundsOf(left), (Bounds{0, 10, 15, 50}));
    EXPECT_EQ(BoundsOf(client), (Bounds{15, 10, 85, 50}));
}

// The inset on each side is the border width plus the bevel width once for each bevel that is not
// None. Two bevels of width 2 give 4, so 50 x 40 becomes 4,4 - 46,36; two of width 1 with a border
// of 3 give 5. In the last case the bevel width of 2 counts for nothing, as neither bevel is
// drawn.
TEST(ControlTree, PanelClientAreaIsInsetByBorderAndEachBevel) {
    struct Case {
        TBevelCut outer, inner;
        int bevelWidth, borderWidth;
        TRect expected;
    };
    const Case cases[] = {
        {TBevelCut::None, TBevelCut::None, 1, 0, {0, 0, 50, 40}},
        {TBevelCut::Raised, TBevelCut::None, 1, 0, {1, 1, 49, 39}},
        {TBevelCut::None, TBevelCut::Lowered, 1, 0, {1, 1, 49, 39}},
        {TBevelCut::Raised, TBevelCut::Lowered, 2, 0, {4, 4, 46, 36}},
        {TBevelCut::Raised, TBevelCut::Raised, 1, 3, {5, 5, 45, 35}},
        {TBevelCut::None, TBevelCut::None, 2, 3, {3, 3, 47, 37}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "bevel width " << c.bevelWidth << ", border " << c.borderWidth);
        TPanel panel(nullptr);
        panel.SetBounds(0, 0, 50, 40);
        panel.BevelOuter = c.outer;
        panel.BevelInner = c.inner;
        panel.BevelWidth = c.bevelWidth;
        panel.BorderWidth = c.borderWidth;
        EXPECT_EQ(panel.ClientRect(), c.expected);
    }
}

TEST(ControlTree, AutoSizeFitsTheFormToItsVisibleChildren) {
    TForm form(nullptr);
    form.SetClientSize(800, 600);
    auto* a = Make<TPanel>(&form, &form);
    a->SetBounds(10, 20, 100, 50);
    auto* b = Make<TPanel>(&form, &form);
    b->SetBounds(50, 5, 200, 30);
    form.AutoSize = true;
    form.Realign();
    // The two sizes come from different children: the right edge of b, 50 + 200 = 250, and the
    // bottom edge of a, 20 + 50 = 70. The fit is to the farthest edges, so the space left of and
    // above the children is kept.
    EXPECT_EQ(form.ClientWidth(), 250);
    EXPECT_EQ(form.ClientHeight(), 70);
    // A hidden child no longer counts towards the fit, which leaves the right edge of a, 10 + 100
    // = 110.
    b->SetVisible(false);
    form.Realign();
    EXPECT_EQ(form.ClientWidth(), 110);
}

TEST(ControlTree, FontAndHintFollowTheParentUntilSetOwn) {
    TForm form(nullptr);
    TFont formFont;
    formFont.Name = GB("宋体");
    formFont.Height = -12;
    form.SetFont(formFont);
    auto* panel = Make<TPanel>(&form, &form);
    auto* edit = Make<TEdit>(&form, panel);
    auto* button = Make<TButton>(&form, panel);
    TFont own = formFont;
    own.Style = fsBold;
    button->SetFont(own);
    // The edit gets the font through the panel, which had none set itself, so inheritance has to
    // pass through more than one level.
    EXPECT_EQ(edit->Font(), formFont);
    EXPECT_EQ(button->Font(), own);
    formFont.Height = -16;
    // A second change on the form must still reach the edit. The button was given its own font and
    // keeps the height of -12 along with it.
    form.SetFont(formFont);
    EXPECT_EQ(edit->Font().Height, -16);
    EXPECT_EQ(button->Font().Height, -12);

    panel->ShowHint = true;
    // With this off, the panel's own ShowHint counts and not the form's. The edit still follows
    // its parent and so shows hints, until its own flag is cleared and its own ShowHint, which
    // nobody set, decides.
    panel->ParentShowHint = false;
    EXPECT_TRUE(edit->EffectiveShowHint());
    edit->ParentShowHint = false;
    EXPECT_FALSE(edit->EffectiveShowHint());
}

TEST(ControlTree, ControlCannotBePlacedInsideItself) {
    TForm form(nullptr);
    auto* outer = Make<TPanel>(&form, &form);
    auto* inner = Make<TPanel>(&form, outer);
    // Accepting this would make a cycle in which outer and inner are each other's parent, and no
    // walk up the parents would end. The refusal has to come before anything is changed: outer is
    // still a child of the form afterwards.
    EXPECT_THROW(outer->SetParent(inner), EInvalidOperation);
    EXPECT_THROW(outer->SetParent(outer), EInvalidOperation);
    EXPECT_EQ(outer->Parent(), &form);
}

// ---- Ownership and destruction

struct Probe : TComponent {
    Probe(TComponent* owner, int* destroyed) : TComponent(owner), destroyed_(destroyed) {}
    ~Probe() override { ++*destroyed_; }
    // Counter of the test, not owned. It has to outlive every probe, which is why the test
    // declares it ahead of the form that destroys them.
    int* destroyed_;
};

TEST(Ownership, OwnerDestroysWhatItOwnsAndAnEarlyDestructionLeavesItsOwner) {
    int destroyed = 0;
    auto form = std::make_unique<TForm>(nullptr);
    auto* first = new Probe(form.get(), &destroyed);
    // The owner takes the new component over in the constructor, so the bare pointer can be
    // dropped: the form deletes it.
    new Probe(form.get(), &destroyed);
    auto* nested = new Probe(first, &destroyed);
    // Only direct components count: nested belongs to first and is not included.
    EXPECT_EQ(form->ComponentCount(), 2);

    // The probe has to take itself off its owner's list here. Were it still listed, first would
    // delete it a second time when the form goes.
    delete nested;
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(first->ComponentCount(), 0);
    new Probe(first, &destroyed);  // owned in turn by a component the form owns
    form.reset();
    // One probe was deleted by hand. The form then destroys the two it owns, and first takes the
    // probe it owns with it: 1 + 3 = 4.
    EXPECT_EQ(destroyed, 4);
}

TEST(Ownership, FormOwnedByTheApplicationLeavesItsListWhenDestroyed) {
    auto* form = new TForm(Application);
    auto forms = Application->Forms();
    EXPECT_NE(std::find(forms.begin(), forms.end(), form), forms.end());
    delete form;
    // The variable holds a copy of the list, so it must be fetched again to see the removal. The
    // search compares pointer values only and doesn't touch the deleted form.
    forms = Application->Forms();
    EXPECT_EQ(std::find(forms.begin(), forms.end(), form), forms.end());
}

TEST(Ownership, DestroyedControlLeavesItsParentAndOutlivingChildrenLoseTheirs) {
    TForm form(nullptr);
    auto* panel = Make<TPanel>(&form, &form);
    panel->SetBounds(0, 0, 100, 100);
    auto* label = Make<TLabel>(&form, panel);
    auto* edit = Make<TEdit>(&form, panel);
    auto* aligned = Make<TPanel>(&form, panel);
    aligned->SetAlign(TAlign::Client);
    auto* other = Make<TPanel>(&form, panel);
    other->SetBounds(0, 0, 0, 30);
    other->SetAlign(TAlign::Top);
    // The raised outer bevel leaves 100 - 2 = 98 of the height, and the top panel takes 30 of
    // that.
    EXPECT_EQ(BoundsOf(aligned).height, 68);

    delete label;
    delete other;  // its room goes back to the client-aligned sibling
    EXPECT_EQ(panel->GetControlCount(), 2);
    EXPECT_EQ(panel->GetControl(0), edit);
    EXPECT_EQ(BoundsOf(aligned), (Bounds{1, 1, 98, 98}));
    // Owner and parent are separate relations: the form owns the panel, the edit and the aligned
    // panel, though only the first is its direct child.
    EXPECT_EQ(form.ComponentCount(), 3);

    delete panel;  // the form still owns the edit
    // Both controls are still alive, so reading them is valid. Their parent pointers must be
    // cleared, or they would point at the deleted panel until the form destroys them.
    EXPECT_EQ(edit->Parent(), nullptr);
    EXPECT_EQ(aligned->Parent(), nullptr);
    EXPECT_EQ(form.GetControlCount(), 0);
}

// ---- Colours and captions

TEST(Graphics, SystemColoursResolveToTheSchemeAndPlainColoursStay) {
    struct Case {
        const char* name;
        TColor color;
        uint32_t rgb;
    };
    // Plain colours come back with their bytes in the same order: 0x00336699 gives 0x336699. The
    // greys, black and white read the same in either order, so only this row and clHighlight would
    // reveal a swap.
    const Case cases[] = {
        {"clWindow", clWindow, 0xFFFFFF},       {"clWindowText", clWindowText, 0x000000},
        {"clBtnFace", clBtnFace, 0xF0F0F0},     {"clGrayText", clGrayText, 0x6D6D6D},
        {"clHighlight", clHighlight, 0xFF9933}, {"clHighlightText", clHighlightText, 0xFFFFFF},
        {"clBtnText", clBtnText, 0x000000},     {"plain grey", 11184810, 0xAAAAAA},
        {"plain BGR", 0x00336699, 0x336699},    {"clWhite", clWhite, 0xFFFFFF},
        {"clBlack", clBlack, 0x000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ColorToRGB(c.color), c.rgb);
    }
}

// The one rule for a caption's mark: what a backend underlines is what Alt presses, when it
// is a key at all.
TEST(ButtonCaption, MarkedCharacterAcceleratorAndShownCaption) {
    // The three text parts are what is drawn, with key underlined. The accelerator is the key in
    // upper case, or 0 when nothing can be pressed, which may be so even though a character is
    // underlined.
    struct Case {
        const char* caption;  // UTF-8, converted to GB2312
        const char* before;
        const char* key;
        const char* after;
        char accelerator;
    };
    // Marks are read from the left, and a doubled one stands for a literal &. In "&&&X" the first
    // two give that &, and the third marks X. A mark at the very end has nothing to underline and
    // simply disappears.
    const Case cases[] = {
        {"保存(&S)", "保存(", "S", ")", 'S'},
        {"修改(&m)", "修改(", "m", ")", 'M'},
        {"E&xit", "E", "x", "it", 'X'},
        {"a&&b", "a&b", "", "", 0},
        {"&&&X", "&", "X", "", 'X'},
        // A double-byte character is underlined whole and is no key.
        {"中&文", "中", "文", "", 0},
        // So is a blank.
        {"a& b", "a", " ", "b", 0},
        // Only the first mark counts: a later one is dropped, and presses nothing.
        {"&中&M", "", "中", "M", 0},
        {"&A&B", "", "A", "B", 'A'},
        {"&", "", "", "", 0},
        {"x&", "x", "", "", 0},
        {"no mark", "no mark", "", "", 0},
        {"&1 first", "", "1", " first", '1'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        TButton button(nullptr);
        button.SetCaption(GB(c.caption));
        const CaptionParts parts = SplitCaption(button.Caption());
        EXPECT_EQ(U8(parts.before), c.before);
        EXPECT_EQ(U8(parts.key), c.key);
        EXPECT_EQ(U8(parts.after), c.after);
        EXPECT_EQ(button.Accelerator(), c.accelerator);
        // The shown caption is the three parts joined, without the mark: "&A&B" shows as AB and
        // answers to A alone.
        EXPECT_EQ(U8(button.DisplayCaption()), std::string(c.before) + c.key + c.after);
    }
}

}  // namespace
