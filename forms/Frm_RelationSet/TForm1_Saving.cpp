// Saving a relation and relocating it in the reloaded list. Every statement is built in
// SqlText with each value an SQL string literal.
//
// Several clerks may keep the dictionary at once, and nothing is locked while one of them
// edits. A modification therefore writes only if the row still holds what was loaded into
// the panel, and after every write the outcome is read from the row as it now stands: the
// user is told what is stored, never what was merely attempted. Whether the stored row holds
// what was written is asked of the database, which compares as its columns' types do: a
// fixed-width column pads its values with blanks that are no difference to it.
#include <exception>

#include "forms/Frm_RelationSet/TForm1.h"
#include "module/ModuleState.h"
#include "platform/Exceptions.h"
#include "platform/text/CodePage.h"
#include "toolkit/DataAccess.h"
#include "toolkit/PanelBinding.h"
#include "toolkit/SqlText.h"

namespace pelmora {

using namespace plat;

namespace {

constexpr int kRelationFields = 4;
constexpr const char* kColumns[kRelationFields] = {"relationcode", "relationname", "spell",
                                                   "fivestrokes"};

// The message of a completed save: both texts as the user left them, and the outcome.
AnsiString SavedHint(const TEdit* code, const TEdit* name, const char* outcome) {
    return code->Text() + "  \r\n" + name->Text() + "\r\n" + outcome;
}

// An error for the application's error report: the window's own sentence (GB2312) on the
// first line, the reasons below it.
Exception Report(const AnsiString& sentence, const std::string& reason,
                 const std::string& more = {}) {
    std::string text = AnsiToUtf8(sentence) + "\n" + reason;
    if (!more.empty()) text += "\n" + more;
    return Exception(text);
}

// The row of the dataset's current record as stored: untrimmed, a null value kept apart
// from an empty text. A text GB2312 cannot hold is taken with its marks and flagged.
StoredRelation RecordOf(TClientDataSet& dataSet) {
    StoredRelation row;
    row.found = true;
    for (int i = 0; i < kRelationFields; ++i) {
        TField& field = dataSet.Fields(i);
        if (field.IsUnconvertible()) {
            row.marked = true;
            row.values[i] = field.AsMarkedString(kUnrepresentableMark);
        } else if (!field.IsNull()) {
            row.values[i] = field.AsString();
        }
    }
    return row;
}

// "column = 'value'", or "column is null" for a value the row does not have.
AnsiString Matches(const char* column, const std::optional<AnsiString>& value) {
    if (!value) return AnsiString(column) + " is null";
    return AnsiString(column) + " = " + QuotedStr(*value);
}

bool SameValues(const StoredRelation& a, const StoredRelation& b) {
    for (int i = 1; i < kRelationFields; ++i) {
        if (a.values[i] != b.values[i]) return false;
    }
    return true;
}

// The name and codes of a stored row, as the list shows them.
AnsiString StoredValuesText(const StoredRelation& row) {
    auto shown = [&](int i) { return Trim(row.values[i].value_or(AnsiString())); };
    return shown(1) + "\r\n" + "拼音码：" + shown(2) + "  " + "五笔码：" + shown(3);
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

    if (!IsAdding() && !IsModifying()) {
        // The list was empty at its last load, so no row's handling disabled the button: the
        // fields hold no relation of the list, and this window cannot add one.
        Funcs().Alert("当前没有正在修改的亲属关系，未保存");
        return;
    }
    if (IsAdding()) SaveInsertion(Sender, name, spell, five);
    if (IsModifying()) SaveModification(Sender, name, spell, five);
}

void TForm1::SaveInsertion(TObject* Sender, const AnsiString& name, const AnsiString& spell,
                           const AnsiString& five) {
    const AnsiString code = Trim(Edt_Relationcode->Text());
    SqlText = "select relationcode from p_qsgx where relationcode = " + QuotedStr(code);
    OpenQuery(DataCtl, *ClientDataSet1, SqlText);
    if (ClientDataSet1->RecordCount() >= 1) {
        RefuseDuplicate(code);
        return;
    }
    SqlText = "insert into p_qsgx (relationcode, relationname, spell, fivestrokes) values (" +
              QuotedStr(code) + ", " + QuotedStr(name) + ", " + QuotedStr(spell) + ", " +
              QuotedStr(five) + ")";
    const std::exception_ptr writeFailure = TryCommand(SqlText);

    const AnsiString written[] = {name, spell, five};
    StoredRelation now;
    if (const std::exception_ptr checkFailure = ReadStored(code, written, now)) {
        // Whether an insert that reported a failure took place cannot be told; the add mode
        // stays, and saving again is refused as a duplicate if it did.
        if (writeFailure) {
            throw Report(code + "  未能确认新的亲属关系是否已保存", MessageOf(writeFailure),
                         MessageOf(checkFailure));
        }
        EndEditing(nullptr);
        throw Report(code + "  新的亲属关系已写入数据库，但未能核对结果", MessageOf(checkFailure));
    }
    if (!now.found) {
        // A failed insert that left no row did not take place: the add mode and the typed
        // values stay for another try.
        if (writeFailure) std::rethrow_exception(writeFailure);
        FinishSave(Sender, code, now, code + "  " + "亲属关系不存在！添加未保存", Outcome::Alert);
        return;
    }
    if (!now.asWritten) {
        // Someone else stored this code first.
        RefuseDuplicate(code);
        return;
    }
    // Stored as the user saved it, also when the answer to the commit was lost. But_add
    // carries no right code outside the add mode, so the reload leaves it enabled.
    But_add->SetEnabled(true);
    FinishSave(Sender, code, now, SavedHint(Edt_Relationcode, Edt_Relationname, "保存成功！"),
               Outcome::Hint);
}

void TForm1::SaveModification(TObject* Sender, const AnsiString& name, const AnsiString& spell,
                              const AnsiString& five) {
    const StoredRelation loaded = LoadedRelation();
    if (!loaded.found) {
        // The list shows no stored row to rewrite (it was empty at its last load).
        const AnsiString code = Trim(Edt_Relationcode->Text());
        FinishSave(Sender, code, loaded, code + "  " + "亲属关系已不存在！修改未保存",
                   Outcome::Alert);
        return;
    }
    // The row is addressed by its stored code exactly, blanks and all; the list and the
    // messages show it trimmed.
    const AnsiString& storedCode = *loaded.values[0];
    const AnsiString code = Trim(storedCode);
    if (loaded.marked) {
        // The panel holds replacement marks where the stored text has characters this window
        // cannot show; a save would write the marks over them.
        Funcs().Alert(code + "  " + "此亲属关系含有本窗口不能显示的字符（以□代替），不能在此修改");
        return;
    }

    SqlText = "update p_qsgx set relationname = " + QuotedStr(name) +
              ", spell = " + QuotedStr(spell) + ", fivestrokes = " + QuotedStr(five) + " where " +
              Matches(kColumns[0], loaded.values[0]);
    for (int i = 1; i < kRelationFields; ++i) {
        SqlText += " and " + Matches(kColumns[i], loaded.values[i]);
    }
    const AnsiString hint = SavedHint(Edt_Relationcode, Edt_Relationname, "修改成功！");
    const std::exception_ptr writeFailure = TryCommand(SqlText);

    const AnsiString written[] = {name, spell, five};
    StoredRelation now;
    if (const std::exception_ptr checkFailure = ReadStored(storedCode, written, now)) {
        // The write is conditional, so saving again is safe whatever happened: the input
        // stays when it is not known whether the write took place.
        if (writeFailure) {
            throw Report(code + "  未能确认修改是否已保存，可以再次保存", MessageOf(writeFailure),
                         MessageOf(checkFailure));
        }
        EndEditing(nullptr);
        throw Report(code + "  修改已写入数据库，但未能核对结果", MessageOf(checkFailure));
    }
    if (now.found && now.asWritten) {
        // Stored as the user saved it, also when the answer to the commit was lost.
        FinishSave(Sender, code, now, hint, Outcome::Hint);
        return;
    }
    if (!now.found) {
        FinishSave(Sender, code, now, code + "  " + "亲属关系已不存在！修改未保存", Outcome::Alert);
        return;
    }
    if (SameValues(now, loaded)) {
        // A failed write that left the row as it was loaded did not take place: the mode and
        // the input stay for another try.
        if (writeFailure) std::rethrow_exception(writeFailure);
        // The write went through and changed nothing (a rule of the database set it aside).
        FinishSave(Sender, code, now, code + "  " + "修改未保存！数据库中的亲属关系未被改变",
                   Outcome::Alert);
        return;
    }
    // Another user's values stand in the row. Whether they came before this write, which then
    // changed nothing, or replaced it after its commit cannot be told: the user is shown what
    // is stored now, without a claim about the own change.
    FinishSave(Sender, code, now,
               code + "  " + "亲属关系已被他人修改，现在保存的是：\r\n" + StoredValuesText(now),
               Outcome::Alert);
}

std::exception_ptr TForm1::TryCommand(const AnsiString& sql) {
    try {
        ExecuteCommand(sql);
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

std::exception_ptr TForm1::ReadStored(const AnsiString& storedCode, const AnsiString (&written)[3],
                                      StoredRelation& row) {
    try {
        SqlText = "select relationcode, relationname, spell, fivestrokes, case when ";
        for (int i = 1; i < kRelationFields; ++i) {
            if (i > 1) SqlText += " and ";
            SqlText += AnsiString(kColumns[i]) + " = " + QuotedStr(written[i - 1]);
        }
        SqlText +=
            " then 'Y' else 'N' end from p_qsgx where relationcode = " + QuotedStr(storedCode);
        TClientDataSet check(nullptr);
        OpenQuery(DataCtl, check, SqlText);
        row = StoredRelation();
        if (check.RecordCount() >= 1) {
            row = RecordOf(check);
            row.asWritten = check.GetFieldCount() > kRelationFields &&
                            check.Fields(kRelationFields).AsString() == "Y";
        }
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

StoredRelation TForm1::LoadedRelation() {
    // The list's nodes were filled from ClientDataSet1 in its order, and every reload since
    // has run the change-node handling, which ends the modify mode.
    TdxTreeListNode* node = Tlst_Relation->GetFocused();
    if (!node || ClientDataSet1->GetFieldCount() < kRelationFields) return {};
    ClientDataSet1->First();
    for (int i = 0; i < node->GetIndex() && !ClientDataSet1->Eof(); ++i) ClientDataSet1->Next();
    if (ClientDataSet1->Eof()) return {};
    StoredRelation row = RecordOf(*ClientDataSet1);
    const int column = TLC_RelationCode->Index();
    if (OleVariant::FromAnsi(Trim(*row.values[0])) != node->GetValue(column)) {
        throw EInvalidOperation("the list no longer matches the rows it was loaded from");
    }
    return row;
}

void TForm1::RefuseDuplicate(const AnsiString& code) {
    Funcs().Alert(code + "  " + "亲属编码重复！请重新输入");
    Edt_Relationcode->SelectAll();
    Edt_Relationcode->SetFocus();
}

void TForm1::EndEditing(const StoredRelation* now) {
    Tlst_Relation->Tag = 0;
    But_add->Tag = 0;
    But_sav->SetEnabled(false);
    SetPanelEditable(Pnl_Relation, false);
    // The list could not be reloaded: the focused row shows the relation as it is stored.
    TdxTreeListNode* node = Tlst_Relation->GetFocused();
    if (now && now->found && node) {
        for (int i = 0; i < kRelationFields; ++i) {
            node->SetCheckedAnsi(i, Trim(now->values[i].value_or(AnsiString())));
        }
    }
    LoadPanelFromFocused(Pnl_Relation, *Tlst_Relation);
    // The save button that had the focus is disabled now: the list takes it, as after a
    // completed save.
    if (Tlst_Relation->CanFocus()) Tlst_Relation->SetFocus();
}

void TForm1::FinishSave(TObject* Sender, const AnsiString& code, const StoredRelation& now,
                        const AnsiString& message, Outcome outcome) {
    // The outcome is told first; a failure of the message itself or of the reload must not
    // leave the window inviting the same save again.
    std::exception_ptr failure;
    try {
        if (outcome == Outcome::Hint) {
            Funcs().ShowHint(message);
        } else {
            Funcs().Alert(message);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // The adding flag goes before the reload, so that the rights pass sees But_add as a
    // button without a right code and But_mod follows the user's rights.
    But_add->Tag = 0;
    try {
        ProcInitialize(Sender);
        LocateByCode(code);
    } catch (...) {
        EndEditing(&now);
        if (!failure)
            failure = std::make_exception_ptr(
                Report("列表未能重新载入", MessageOf(std::current_exception())));
    }
    Tlst_Relation->Tag = 0;
    But_add->Tag = 0;
    if (failure) std::rethrow_exception(failure);
}

bool TForm1::LocateByCode(const AnsiString& code) {
    if (Tlst_Relation->OnChangeNode) {
        Tlst_Relation->OnChangeNode(Tlst_Relation, nullptr, Tlst_Relation->GetFocused());
    }
    // The save disabled the control that had the focus (its own button, or the field Alt+S
    // was pressed in): the list takes it, as when the window is shown, so that the keyboard
    // goes on from the saved row.
    if (Tlst_Relation->CanFocus()) Tlst_Relation->SetFocus();
    if (!Tlst_Relation->GetTopNode()) return false;
    const int column = Tlst_Relation->ColumnByName("TLC_RelationCode")->Index();
    // The code is sought as a variant made from it would be compared: it must be GB2312.
    if (!IsAscii(code)) CheckAnsi(code);
    TdxTreeListNode* node = Tlst_Relation->FindText(column, code);
    if (!node) return false;
    node->SetFocused(true);
    return true;
}

}  // namespace pelmora
