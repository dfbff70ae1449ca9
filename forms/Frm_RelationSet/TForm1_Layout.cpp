// The relation window's layout: every control with its position, caption, tag and settings,
// and the binding of each event to its handler.
#include "forms/Frm_RelationSet/TForm1.h"

namespace pelmora {

using namespace plat;

namespace {

// Returns a new font value on every call, so the form and But_add each get their own copy. The
// negative height gives the character height without internal leading: -12 is 12 pixels, or 9
// points at 96 dpi.
TFont WindowFont() {
    TFont font;
    font.Name = "宋体";
    font.Height = -12;
    font.Charset = GB2312_CHARSET;
    font.Color = clWindowText;
    font.Style = 0;
    return font;
}

constexpr const char* kInputMethod = "中文 (简体) - 智能 ABC";
constexpr TColor kGridLineColor = 11184810;  // 0xAAAAAA

// The owner and the parent play different parts: the owner, here the window in every call, frees
// the control, while the parent is the container it is drawn in. The parent is set before the
// bounds because left and top count from the parent's corner. Callers keep the returned pointer
// but must not delete it.
template <class T>
T* Make(TComponent* owner, TWinControl* parent, const char* name, int left, int top, int width,
        int height) {
    auto* control = new T(owner);
    control->Name = name;
    control->SetParent(parent);
    control->SetBounds(left, top, width, height);
    return control;
}

TLabel* MakeLabel(TComponent* owner, TWinControl* parent, const char* name, int left, int top,
                  int width, int height, const char* caption) {
    TLabel* label = Make<TLabel>(owner, parent, name, left, top, width, height);
    label->SetCaption(caption);
    return label;
}

// A maxLength of 0 sets no limit on typing; such a field is held to its length only by the
// HasLength checks on Enter and on saving.
TEdit* MakeEdit(TComponent* owner, TWinControl* parent, const char* name, int left, int top,
                int width, int height, int tag, int maxLength, int tabOrder) {
    TEdit* edit = Make<TEdit>(owner, parent, name, left, top, width, height);
    edit->Tag = tag;
    edit->MaxLength = maxLength;
    edit->SetTabOrder(tabOrder);
    edit->ImeName = kInputMethod;
    return edit;
}

// The buttons share one row, so top 65 and size 75 by 25 are fixed here; the row ends at 90,
// inside the panel's 98 pixels. The tag is what the rights pass reads as the button's right code,
// with 0 for none.
TButton* MakeButton(TComponent* owner, TWinControl* parent, const char* name, int left, int tag,
                    const char* caption, const char* hint, int tabOrder) {
    TButton* button = Make<TButton>(owner, parent, name, left, 65, 75, 25);
    button->Tag = tag;
    button->SetCaption(caption);
    button->Hint = hint;
    button->SetTabOrder(tabOrder);
    return button;
}

// Columns hang on the list through SetTreeList and have no parent or bounds, so Make cannot build
// them.
TdxTreeListColumn* MakeColumn(TComponent* owner, TdxTreeList* list, const char* name,
                              const char* caption, int width) {
    auto* column = new TdxTreeListColumn(owner);
    column->Name = name;
    column->SetTreeList(list);
    column->Caption = caption;
    column->Width = width;
    column->BandIndex = 0;
    column->RowIndex = 0;
    column->HeaderAlignment = TAlignment::Center;
    return column;
}

}  // namespace

// The order matters: BindEvents dereferences controls whose pointers are unset until BuildLayout
// has run, and DoCreate fires OnCreate, which reaches FormCreate only once it is bound.
TForm1::TForm1(TComponent* owner) : TForm(owner) {
    BuildLayout();
    BindEvents();
    DoCreate();
}

// No control is deleted here, since the window owns them all and its base class frees them.
TForm1::~TForm1() = default;

// Parents are created before their children. No handler is bound yet, so nothing set here runs the
// window's own code.
void TForm1::BuildLayout() {
    Name = "Form1";
    SetCaption("亲属关系设置");
    SetClientSize(479, 442);
    BorderStyle = TFormBorderStyle::Single;
    BorderIcons = biSystemMenu;
    Position = TPosition::ScreenCenter;
    SetColor(clBtnFace);
    SetFont(WindowFont());
    // The form sees each key before the focused control does, so FormKeyDown also runs while the
    // user types in a field.
    KeyPreview = true;

    Panel1 = Make<TPanel>(this, this, "Panel1", 0, 0, 479, 442);
    Panel1->BevelOuter = TBevelCut::None;
    Panel1->SetTabOrder(0);

    Pnl_Relation = Make<TPanel>(this, Panel1, "Pnl_Relation", 0, 344, 479, 98);
    // The bottom panel keeps its height of 98 and Panel2, aligned to the client area, takes the
    // rest: 442 - 98 = 344.
    Pnl_Relation->SetAlign(TAlign::Bottom);
    Pnl_Relation->BevelInner = TBevelCut::Lowered;
    Pnl_Relation->BevelOuter = TBevelCut::None;
    Pnl_Relation->SetTabOrder(0);

    Label4 = MakeLabel(this, Pnl_Relation, "Label4", 188, 40, 36, 12, "五笔码");
    Label3 = MakeLabel(this, Pnl_Relation, "Label3", 20, 42, 36, 12, "拼音码");
    Label1 = MakeLabel(this, Pnl_Relation, "Label1", 176, 12, 48, 12, "亲属名称");
    Label2 = MakeLabel(this, Pnl_Relation, "Label2", 8, 14, 48, 12, "亲属编码");

    // The last three numbers are tag, maximum length and tab order. The tags 0 to 3 follow the
    // same order as the list's columns: code, name, pinyin, wubi.
    Edt_Relationcode = MakeEdit(this, Pnl_Relation, "Edt_Relationcode", 60, 9, 109, 20, 0, 0, 0);
    Edt_Relationname = MakeEdit(this, Pnl_Relation, "Edt_Relationname", 231, 7, 240, 20, 1, 0, 1);
    // The limit of 5 here and on Edt_Five equals kMaxInputCode, the length DeriveNameCodes cuts
    // its codes to; change them together.
    Edt_Spell = MakeEdit(this, Pnl_Relation, "Edt_Spell", 60, 37, 109, 20, 2, 5, 2);
    Edt_Five = MakeEdit(this, Pnl_Relation, "Edt_Five", 231, 35, 109, 20, 3, 5, 3);

    // The tag must start at 0, because IsAdding reads the value 1 in it as the add mode.
    But_add = MakeButton(this, Pnl_Relation, "But_add", 99, 0, "添加(&A)", "添加", 4);
    But_add->SetVisible(false);
    But_add->SetFont(WindowFont());
    // Tag 1 is a right code here and not a mode flag; the modifying flag is the Tag of
    // Tlst_Relation.
    But_mod = MakeButton(this, Pnl_Relation, "But_mod", 195, 1, "修改(&M)", "修改", 5);
    But_sav = MakeButton(this, Pnl_Relation, "But_sav", 292, 0, "保存(&S)", "保存", 6);
    But_close = MakeButton(this, Pnl_Relation, "But_close", 389, 0, "退出(&X)", "退出", 7);

    Panel2 = Make<TPanel>(this, Panel1, "Panel2", 0, 0, 479, 344);
    Panel2->SetAlign(TAlign::Client);
    Panel2->BevelInner = TBevelCut::Lowered;
    Panel2->BevelOuter = TBevelCut::None;
    Panel2->SetTabOrder(1);

    Tlst_Relation = Make<TdxTreeList>(this, Panel2, "Tlst_Relation", 1, 1, 477, 342);
    Tlst_Relation->SetAlign(TAlign::Client);
    Tlst_Relation->Hint = "双击进行修改数据！";
    Tlst_Relation->ShowHint = true;
    Tlst_Relation->ParentShowHint = false;
    Tlst_Relation->BorderStyle = TdxBorderStyle::None;
    Tlst_Relation->LookAndFeel = TdxLookAndFeel::Flat;
    Tlst_Relation->BandCount = 1;
    Tlst_Relation->HeaderPanelRowCount = 1;
    Tlst_Relation->DefaultLayout = true;
    Tlst_Relation->Options = aoColumnSizing | aoRowSelect | aoEditing | aoTabThrough;
    // Without buttons, lines and root the tree list looks like a flat table.
    Tlst_Relation->ShowButtons = false;
    Tlst_Relation->ShowLines = false;
    Tlst_Relation->ShowRoot = false;
    Tlst_Relation->ShowGrid = true;
    Tlst_Relation->GridLineColor = kGridLineColor;
    Tlst_Relation->ShowRowFooter = true;
    Tlst_Relation->FixedBandLineColor = kGridLineColor;
    Tlst_Relation->FixedBandLineWidth = 1;
    Tlst_Relation->TreeLineColor = clGrayText;
    // Starts the window outside the modify mode, which IsModifying recognises by the value 1.
    Tlst_Relation->Tag = 0;

    // EndEditing writes value i of a relation into column i, so the columns must keep this order.
    // LocateByCode finds the first one by its Name, which has to stay as it is.
    TLC_RelationCode = MakeColumn(this, Tlst_Relation, "TLC_RelationCode", "亲属编码", 81);
    Tlc_RelationName = MakeColumn(this, Tlst_Relation, "Tlc_RelationName", "亲属名称", 236);
    TLC_Spell = MakeColumn(this, Tlst_Relation, "TLC_Spell", "拼音码", 73);
    TLC_Five = MakeColumn(this, Tlst_Relation, "TLC_Five", "五笔码", 69);

    // The dataset is not a visual control, so it gets an owner but no parent. LoadedRelation steps
    // through its rows by the focused node's index.
    ClientDataSet1 = new TClientDataSet(this);
    ClientDataSet1->Name = "ClientDataSet1";

    // The window fits itself to Panel1 once everything is in place.
    AutoSize = true;
    Realign();
}

// The handlers capture the bare window pointer, which works because the controls belong to the
// window. Keys are passed on by reference, so a handler's change to one reaches the control.
void TForm1::BindEvents() {
    OnCreate = [this](TObject* s) { FormCreate(s); };
    OnKeyDown = [this](TObject* s, uint16_t& key, TShiftState shift) {
        FormKeyDown(s, key, shift);
    };
    OnShow = [this](TObject* s) { FormShow(s); };

    // LocateByCode also calls this handler directly, with a null old node, to refresh the focused
    // row's handling after a reload.
    Tlst_Relation->OnChangeNode = [this](TObject* s, TdxTreeListNode* oldNode,
                                         TdxTreeListNode* node) {
        Tlst_RelationChangeNode(s, oldNode, node);
    };
    // Text, colour, font, alignment and the done flag are references: what the handler assigns to
    // them goes back to the list.
    Tlst_Relation->OnCustomDrawCell =
        [this](TObject* s, TCanvas* canvas, TRect rect, TdxTreeListNode* node,
               TdxTreeListColumn* column, bool selected, bool focused, bool newItemRow,
               AnsiString& text, TColor& color, TFont& font, TAlignment& alignment, bool& done) {
            Tlst_RelationCustomDrawCell(s, canvas, rect, node, column, selected, focused,
                                        newItemRow, text, color, font, alignment, done);
        };
    Tlst_Relation->OnDblClick = [this](TObject* s) { Tlst_RelationDblClick(s); };

    Edt_Relationcode->OnChange = [this](TObject* s) { Edt_RelationcodeChange(s); };
    Edt_Relationcode->OnKeyDown = [this](TObject* s, uint16_t& key, TShiftState shift) {
        Edt_RelationcodeKeyDown(s, key, shift);
    };
    // The exit handler derives the codes also when the user leaves the name by Tab or mouse, where
    // the Enter handling does not run.
    Edt_Relationname->OnExit = [this](TObject* s) { Edt_RelationnameExit(s); };
    Edt_Relationname->OnKeyDown = [this](TObject* s, uint16_t& key, TShiftState shift) {
        Edt_RelationnameKeyDown(s, key, shift);
    };
    Edt_Spell->OnKeyDown = [this](TObject* s, uint16_t& key, TShiftState shift) {
        Edt_SpellKeyDown(s, key, shift);
    };
    Edt_Five->OnKeyDown = [this](TObject* s, uint16_t& key, TShiftState shift) {
        Edt_FiveKeyDown(s, key, shift);
    };

    But_add->OnClick = [this](TObject* s) { But_addClick(s); };
    But_mod->OnClick = [this](TObject* s) { But_modClick(s); };
    But_sav->OnClick = [this](TObject* s) { But_savClick(s); };
    But_close->OnClick = [this](TObject* s) { But_closeClick(s); };
}

}  // namespace pelmora
