// Saving a relation and relocating it in the reloaded list. Every statement is built in
// SqlText with each value an SQL string literal.
#include "forms/Frm_RelationSet/TForm1.h"
#include "module/ModuleState.h"
#include "toolkit/DataAccess.h"
#include "toolkit/SqlText.h"

namespace pelmora {

using namespace plat;

namespace {

// The message of a completed save: both texts as the user left them, and the outcome.
AnsiString SavedHint(const TEdit* code, const TEdit* name, const char* outcome) {
    return code->Text() + "  \r\n" + name->Text() + "\r\n" + outcome;
}

}  // namespace

void TForm1::But_savClick(TObject* Sender) {
    // The checks in their order; the first field that fails is the one reported.
    const struct {
        TEdit* field;
        size_t least, most;
        const char* message;
    } checks[] = {
        {Edt_Relationcode, 1, kMaxCode, "亲属编码输入值无效！请重新输入"},
        {Edt_Relationname, 1, kMaxName, "亲属名称输入值无效！请重新输入"},
        {Edt_Spell, 1, kMaxInputCode, "拼音码输入值无效！请重新输入"},
        {Edt_Five, 0, kMaxInputCode, "五笔码值输入无效！请重新选择"},
    };
    for (const auto& check : checks) {
        if (!HasLength(check.field, check.least, check.most)) {
            RejectField(check.field, check.message);
            return;
        }
    }

    const AnsiString name = Trim(Edt_Relationname->Text());
    const AnsiString spell = Trim(Edt_Spell->Text());
    const AnsiString five = Trim(Edt_Five->Text());

    if (IsAdding()) {
        const AnsiString code = Trim(Edt_Relationcode->Text());
        SqlText = "select relationcode from p_qsgx where relationcode = " + QuotedStr(code);
        OpenQuery(DataCtl, *ClientDataSet1, SqlText);
        if (ClientDataSet1->RecordCount() >= 1) {
            Funcs().Alert(code + "  " + "亲属编码重复！请重新输入");
            Edt_Relationcode->SelectAll();
            Edt_Relationcode->SetFocus();
            return;
        }
        SqlText = "insert into p_qsgx (relationcode, relationname, spell, fivestrokes) values (" +
                  QuotedStr(code) + ", " + QuotedStr(name) + ", " + QuotedStr(spell) + ", " +
                  QuotedStr(five) + ")";
        // A failed insert raises here: no message, no reload, the fields stay as typed.
        ExecuteCommand(SqlText);
        Funcs().ShowHint(SavedHint(Edt_Relationcode, Edt_Relationname, "保存成功！"));
        // The adding flag goes before the reload, so that the rights pass sees But_add as
        // a button without a right code and But_mod follows the user's rights.
        But_add->Tag = 0;
        ProcInitialize(Sender);
        LocateByCode(code);
        But_add->SetEnabled(true);
        Tlst_Relation->Tag = 0;
    }

    if (IsModifying()) {
        // The row that was loaded is the one to rewrite: the code field shows the stored
        // code with any characters other than digits filtered out.
        TdxTreeListNode* loaded = Tlst_Relation->GetFocused();
        const AnsiString code = loaded ? Trim(loaded->GetValue(TLC_RelationCode->Index()).AsAnsiString())
                                       : Trim(Edt_Relationcode->Text());
        SqlText = "update p_qsgx set relationname = " + QuotedStr(name) + ", spell = " +
                  QuotedStr(spell) + ", fivestrokes = " + QuotedStr(five) +
                  " where relationcode = " + QuotedStr(code);
        // A failed update raises here: no message, no reload, the fields stay as typed.
        ExecuteCommand(SqlText);
        const AnsiString hint = SavedHint(Edt_Relationcode, Edt_Relationname, "修改成功！");
        ProcInitialize(Sender);
        const bool found = LocateByCode(code);
        Tlst_Relation->Tag = 0;
        But_add->Tag = 0;
        // An update that found no row (the relation was deleted elsewhere) saved nothing.
        if (found) {
            Funcs().ShowHint(hint);
        } else {
            Funcs().Alert(code + "  " + "亲属关系已不存在！修改未保存");
        }
    }
}

bool TForm1::LocateByCode(const AnsiString& code) {
    if (Tlst_Relation->OnChangeNode) {
        Tlst_Relation->OnChangeNode(Tlst_Relation, nullptr, Tlst_Relation->GetFocused());
    }
    // The save disabled the control that had the focus (its own button, or the field Alt+S
    // was pressed in): the list takes it, as when the window is shown, so that the keyboard
    // goes on from the saved row.
    if (Tlst_Relation->CanFocus()) Tlst_Relation->SetFocus();
    TdxTreeListNode* node = Tlst_Relation->GetTopNode();
    if (!node) return false;
    const int count = Tlst_Relation->GetLastNode()->GetIndex() + 1;
    const int column = Tlst_Relation->ColumnByName("TLC_RelationCode")->Index();
    const OleVariant wanted = OleVariant::FromAnsi(code);
    for (int i = 0; i < count && node; ++i) {
        if (node->GetValue(column) == wanted) {
            node->SetFocused(true);
            return true;
        }
        node = node->GetNext();
    }
    return false;
}

}  // namespace pelmora
