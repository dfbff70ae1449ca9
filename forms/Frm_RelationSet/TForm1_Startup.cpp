// The relation window's start-up, rights, list loading and window handlers.
#include <algorithm>
#include <string>
#include <vector>

#include "forms/Frm_RelationSet/TForm1.h"
#include "module/ModuleState.h"
#include "toolkit/DataAccess.h"
#include "toolkit/PanelBinding.h"
#include "toolkit/TextHelpers.h"

namespace pelmora {

using namespace plat;

namespace {

constexpr const char* kRightsDelimiter = "&&";
constexpr const char* kHelpTopic = "RelationSet_bz.htm";
// An area code of this many bytes or more makes the window read-only.
constexpr size_t kLongAreaCode = 7;

// The buttons of a panel, in the panel's order of children.
template <class F>
void ForEachButton(TPanel* panel, F&& f) {
    for (int i = 0; i < panel->GetControlCount(); ++i) {
        if (auto* button = dynamic_cast<TButton*>(panel->GetControl(i))) {
            if (!f(button)) return;
        }
    }
}

}  // namespace

void TForm1::FormCreate(TObject* Sender) {
    DataCtl = CreateOleObject(kDataCtlProgId);
    FuncStorage = CreateOleObject(kFuncStorageProgId);
    AreaCodeValue = Funcs().CustomParam("AreaCode").AsAnsiString();
    Tlst_Relation->SetColor(Funcs().CustomParam("Color-5").AsInteger());
    if (Trim(AreaCodeValue).size() >= kLongAreaCode) {
        But_add->SetEnabled(false);
        But_mod->SetEnabled(false);
        But_sav->SetEnabled(false);
    }
    ProcInitialize(Sender);
}

void TForm1::ProcInitialize(TObject* Sender) {
    ApplyButtonRights(Pnl_Relation);

    SqlText = "Select relationcode ,relationname,spell,fivestrokes From p_qsgx  ";
    SqlText += " order by relationcode ";
    OpenQuery(DataCtl, *ClientDataSet1, SqlText);

    // The old rows go only once the new ones are there: a failed query keeps the list.
    Tlst_Relation->ClearNodes();
    FillTreeList(*ClientDataSet1, *Tlst_Relation);
    if (ClientDataSet1->HasUnconvertible()) ReportUnrepresentable();
    if (ClientDataSet1->RecordCount() > 0) {
        Tlst_Relation->GotoFirst();
        TdxTreeListNode* node = Tlst_Relation->GetFocused();
        Tlst_RelationChangeNode(Sender, node, node);
    } else {
        ClearPanelEdits(Pnl_Relation);
    }
}

void TForm1::ApplyButtonRights(TPanel* panel) {
    ForEachButton(panel, [](TButton* button) {
        if (button->Tag != 0) button->SetEnabled(false);
        return true;
    });

    // The rights list is asked for anew at each step, never kept.
    if (Funcs().RightParam().AsAnsiString().empty()) return;
    const int count = CountDelimitedItems(Funcs().RightParam().AsAnsiString(), kRightsDelimiter);
    for (int i = 0; i < count; ++i) {
        const AnsiString item =
            GetDelimitedItem(Funcs().RightParam().AsAnsiString(), kRightsDelimiter, i);
        const int code = StrToInt(item);
        ForEachButton(panel, [code](TButton* button) {
            if (button->Tag == 0 || button->Tag != code) return true;
            button->SetEnabled(true);
            return false;
        });
    }
}

void TForm1::ReportUnrepresentable() {
    // A table written by other programs may hold many such rows: the first few are named, the
    // rest counted, in one message.
    static constexpr size_t kNamed = 5;
    const int fields = std::min(ClientDataSet1->GetFieldCount(), 4);
    std::vector<AnsiString> codes;
    for (ClientDataSet1->First(); !ClientDataSet1->Eof(); ClientDataSet1->Next()) {
        bool marked = false;
        for (int i = 0; i < fields && !marked; ++i) {
            marked = ClientDataSet1->Fields(i).IsUnconvertible();
        }
        if (!marked) continue;
        const AnsiString code =
            Trim(ClientDataSet1->Fields(0).AsMarkedString(kUnrepresentableMark));
        if (reportedUnrepresentable_.insert(code).second) codes.push_back(code);
    }
    if (codes.empty()) return;
    AnsiString named;
    for (size_t i = 0; i < codes.size() && i < kNamed; ++i) {
        if (i > 0) named += "、";
        named += codes[i];
    }
    if (codes.size() > kNamed) {
        named += " 及另外 " + std::to_string(codes.size() - kNamed) + " 条";
    }
    const char* these = codes.size() == 1 ? "这条亲属关系" : "这些亲属关系";
    Funcs().Alert("亲属关系 " + named + " 含有本窗口不能显示的字符，列表中以□代替；" + these +
                  "不能在此修改");
}

void TForm1::Tlst_RelationChangeNode(TObject* /*Sender*/, TdxTreeListNode* /*OldNode*/,
                                     TdxTreeListNode* /*Node*/) {
    Tlst_Relation->Tag = 0;
    But_sav->SetEnabled(false);
    SetPanelEditable(Pnl_Relation, false);
    LoadPanelFromFocused(Pnl_Relation, *Tlst_Relation);
}

void TForm1::Tlst_RelationCustomDrawCell(TObject* /*Sender*/, TCanvas* /*ACanvas*/, TRect /*ARect*/,
                                         TdxTreeListNode* ANode, TdxTreeListColumn* /*AColumn*/,
                                         bool /*ASelected*/, bool /*AFocused*/,
                                         bool /*ANewItemRow*/, AnsiString& /*AText*/,
                                         TColor& AColor, TFont& AFont, TAlignment& /*AAlignment*/,
                                         bool& /*ADone*/) {
    // The colours are asked of the host for every cell, so a change shows at once.
    if (ANode->GetIndex() % 2 == 0) {
        AColor = clWindow;
    } else {
        AColor = Funcs().CustomParam("Color-2").AsInteger();
    }
    if (ANode == Tlst_Relation->GetFocused()) {
        AColor = Funcs().CustomParam("Color-1").AsInteger();
        AFont.Color = clWindow;
    }
}

void TForm1::FormKeyDown(TObject* /*Sender*/, uint16_t& Key, TShiftState /*Shift*/) {
    // F1 with any shift state; the key goes on to the focused control.
    if (Key != VK_F1) return;
    const OleVariant helpFile = Funcs().HelpFile();
    Funcs().OpenHelp(helpFile, kHelpTopic);
}

void TForm1::FormShow(TObject* /*Sender*/) {
    Tlst_Relation->SetFocus();
}

void TForm1::But_closeClick(TObject* /*Sender*/) {
    Close();
}

}  // namespace pelmora
