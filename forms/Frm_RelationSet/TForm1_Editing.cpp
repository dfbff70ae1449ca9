// The relation window's editing modes and field entry. The modifying flag is the Tag of
// Tlst_Relation and the adding flag the Tag of But_add; only the value 1 counts as set.
#include "forms/Frm_RelationSet/TForm1.h"
#include "module/ModuleState.h"
#include "toolkit/PanelBinding.h"
#include "toolkit/TextHelpers.h"

namespace pelmora {

using namespace plat;

bool TForm1::HasLength(const TEdit* edit, size_t least, size_t most) {
    const size_t length = Trim(edit->Text()).size();
    return length >= least && length <= most;
}

void TForm1::RejectField(TEdit* field, const AnsiString& message) {
    Funcs().Alert(message);
    field->SelectAll();
    if (field->Enabled()) field->SetFocus();
}

void TForm1::Tlst_RelationDblClick(TObject* /*Sender*/) {
    if (!But_mod->Enabled()) return;
    SetPanelEditable(Pnl_Relation, true);
    Edt_Relationcode->SetEnabled(false);
    Edt_Relationcode->SetColor(clBtnFace);
    Edt_Relationname->SetEnabled(false);
    Edt_Relationname->SetColor(clBtnFace);
    But_add->Tag = 0;
    Tlst_Relation->Tag = 1;
    But_sav->SetEnabled(true);
    Edt_Spell->SetFocus();
}

void TForm1::But_modClick(TObject* Sender) {
    Tlst_RelationDblClick(Sender);
}

void TForm1::But_addClick(TObject* Sender) {
    But_add->Tag = 1;
    Tlst_Relation->Tag = 0;
    TdxTreeListNode* node = Tlst_Relation->Add();
    if (node) {
        Tlst_Relation->SetFocusedNumber(Tlst_Relation->IndexOf(node));
        if (Tlst_Relation->Count() == 1) Tlst_RelationChangeNode(Sender, node, node);
        node->MakeVisible();
    }
    But_add->SetEnabled(false);
    But_sav->SetEnabled(true);
    But_mod->SetEnabled(false);
    SetPanelEditable(Pnl_Relation, true);
    if (node) Edt_Relationcode->SetFocus();
}

void TForm1::Edt_RelationcodeChange(TObject* /*Sender*/) {
    CodeText = Trim(Edt_Relationcode->Text());
    // Setting the text runs this handler once more, which then finds digits only.
    if (!IsAllDigits(CodeText)) Edt_Relationcode->SetText(FilterChars(CodeText, 'I'));
}

void TForm1::Edt_RelationcodeKeyDown(TObject* Sender, uint16_t& Key, TShiftState /*Shift*/) {
    if (Key != VK_RETURN) return;
    if (!IsAdding() && !IsModifying()) {
        ProcInitialize(Sender);
        return;
    }
    if (HasLength(Edt_Relationcode, 1, kMaxCode)) {
        Edt_Relationname->SetFocus();
        return;
    }
    RejectField(Edt_Relationcode, "亲属编码输入值无效！请重新输入");
}

void TForm1::DeriveNameCodes() {
    if (!Edt_Relationname->Modified || Trim(Edt_Relationname->Text()).empty()) return;
    const AnsiString name = Edt_Relationname->Text();
    // Both codes are asked for before either field is written: a failure changes neither.
    const AnsiString pinyin = Funcs().GetPym(name);
    const AnsiString wubi = Funcs().GetWbm(name);
    Edt_Spell->SetText(pinyin.substr(0, kMaxInputCode));
    Edt_Five->SetText(wubi.substr(0, kMaxInputCode));
}

void TForm1::Edt_RelationnameExit(TObject* /*Sender*/) {
    DeriveNameCodes();
}

void TForm1::Edt_RelationnameKeyDown(TObject* /*Sender*/, uint16_t& Key, TShiftState /*Shift*/) {
    if (Key != VK_RETURN) return;
    if (!HasLength(Edt_Relationname, 1, kMaxName)) {
        RejectField(Edt_Relationname, "亲属名称输入值无效！请重新输入");
        return;
    }
    DeriveNameCodes();
    // Leaving the field runs its exit handler, which derives the codes once more.
    Edt_Spell->SetFocus();
}

void TForm1::Edt_SpellKeyDown(TObject* /*Sender*/, uint16_t& Key, TShiftState /*Shift*/) {
    if (Key != VK_RETURN) return;
    if (HasLength(Edt_Spell, 1, kMaxInputCode)) {
        Edt_Five->SetFocus();
        return;
    }
    RejectField(Edt_Spell, "拼音码值输入无效！请重新选择");
}

void TForm1::Edt_FiveKeyDown(TObject* /*Sender*/, uint16_t& Key, TShiftState /*Shift*/) {
    if (Key != VK_RETURN) return;
    if (HasLength(Edt_Five, 0, kMaxInputCode)) {
        But_sav->SetFocus();
        return;
    }
    RejectField(Edt_Five, "五笔码值输入无效！请重新选择");
}

}  // namespace pelmora
