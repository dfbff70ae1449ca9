// The kinship relation settings window: a list of every relation in p_qsgx ordered by code,
// and below it a panel with the focused relation's fields and the command buttons. The
// class's methods are spread over files by concern: layout, start-up and list, editing
// modes, saving.
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <set>

#include "platform/dataset/TClientDataSet.h"
#include "platform/treelist/TdxTreeList.h"
#include "platform/ui/TButton.h"
#include "platform/ui/TEdit.h"
#include "platform/ui/TForm.h"
#include "platform/ui/TLabel.h"
#include "platform/ui/TPanel.h"

namespace pelmora {

using plat::AnsiString;
using plat::TButton;
using plat::TClientDataSet;
using plat::TColor;
using plat::TComponent;
using plat::TdxTreeList;
using plat::TdxTreeListColumn;
using plat::TdxTreeListNode;
using plat::TEdit;
using plat::TLabel;
using plat::TObject;
using plat::TPanel;
using plat::TShiftState;

// A relation as the database stores it: its texts untrimmed, a null value apart from an empty
// text. found is false for a relation that is not stored.
struct StoredRelation {
    bool found = false;
    // A text held characters that GB2312 cannot; values has replacement marks in their place.
    bool marked = false;
    std::optional<AnsiString> values[4];  // code, name, pinyin code, wubi code
    // The database compares the row's name and codes equal to the ones written: a column of
    // fixed width hands its values back padded with blanks, which are no difference to it.
    bool asWritten = false;
};

class TForm1 : public plat::TForm {
  public:
    // Builds every control of the layout, binds the events, and runs FormCreate.
    explicit TForm1(TComponent* owner);
    ~TForm1() override;

    // ---- Controls, owned by the window
    TPanel* Panel1;
    TPanel* Pnl_Relation;
    TLabel* Label4;
    TLabel* Label3;
    TLabel* Label1;
    TLabel* Label2;
    TEdit* Edt_Relationcode;
    TEdit* Edt_Relationname;
    TEdit* Edt_Spell;
    TEdit* Edt_Five;
    TClientDataSet* ClientDataSet1;
    TPanel* Panel2;
    TdxTreeList* Tlst_Relation;
    TdxTreeListColumn* TLC_RelationCode;
    TdxTreeListColumn* Tlc_RelationName;
    TdxTreeListColumn* TLC_Spell;
    TdxTreeListColumn* TLC_Five;
    TButton* But_add;
    TButton* But_mod;
    TButton* But_sav;
    TButton* But_close;

    // ---- Start-up, list and window handlers
    void FormCreate(TObject* Sender);
    void FormKeyDown(TObject* Sender, uint16_t& Key, TShiftState Shift);
    void FormShow(TObject* Sender);
    void Tlst_RelationChangeNode(TObject* Sender, TdxTreeListNode* OldNode, TdxTreeListNode* Node);
    void Tlst_RelationCustomDrawCell(TObject* Sender, plat::TCanvas* ACanvas, plat::TRect ARect,
                                     TdxTreeListNode* ANode, TdxTreeListColumn* AColumn,
                                     bool ASelected, bool AFocused, bool ANewItemRow,
                                     AnsiString& AText, TColor& AColor, plat::TFont& AFont,
                                     plat::TAlignment& AAlignment, bool& ADone);
    void But_closeClick(TObject* Sender);
    // Reloads the list: rights first, then the query, then the first row focused.
    void ProcInitialize(TObject* Sender);

    // ---- Editing modes and field entry
    void Tlst_RelationDblClick(TObject* Sender);
    void But_modClick(TObject* Sender);
    void But_addClick(TObject* Sender);
    void Edt_RelationcodeChange(TObject* Sender);
    void Edt_RelationcodeKeyDown(TObject* Sender, uint16_t& Key, TShiftState Shift);
    void Edt_RelationnameExit(TObject* Sender);
    void Edt_RelationnameKeyDown(TObject* Sender, uint16_t& Key, TShiftState Shift);
    void Edt_SpellKeyDown(TObject* Sender, uint16_t& Key, TShiftState Shift);
    void Edt_FiveKeyDown(TObject* Sender, uint16_t& Key, TShiftState Shift);

    // ---- Saving
    void But_savClick(TObject* Sender);

  private:
    void BuildLayout();
    void BindEvents();

    // Disables the panel's buttons that carry a right code, then enables the first button of
    // each code in the user's rights list.
    void ApplyButtonRights(TPanel* panel);
    // Tells the user, in one message, of the relations whose stored texts the list shows with
    // replacement marks; each relation is named once per window.
    void ReportUnrepresentable();
    // Runs the change-node handling for the focused row, gives the list the keyboard focus,
    // then focuses the row whose code is code. Returns whether such a row was found.
    bool LocateByCode(const AnsiString& code);

    // ---- The two kinds of save, each writing once and then reading the row back
    void SaveInsertion(TObject* Sender, const AnsiString& name, const AnsiString& spell,
                       const AnsiString& five);
    void SaveModification(TObject* Sender, const AnsiString& name, const AnsiString& spell,
                          const AnsiString& five);
    // Runs sql with ExecuteCommand; its failure, or none.
    std::exception_ptr TryCommand(const AnsiString& sql);
    // Reads the row stored under exactly this code into row, and has the database compare its
    // name and codes with written (name, pinyin code, wubi code); the failure of the query, or
    // none.
    std::exception_ptr ReadStored(const AnsiString& storedCode, const AnsiString (&written)[3],
                                  StoredRelation& row);
    // The focused row as the list loaded it from the database. Not found when no row is
    // focused.
    StoredRelation LoadedRelation();
    void RefuseDuplicate(const AnsiString& code);
    // Leaves the editing mode without a reload; the focused row then shows now, when given.
    void EndEditing(const StoredRelation* now);
    enum class Outcome { Hint, Alert };
    // Tells the outcome, reloads the list and focuses code's row, and ends the editing mode
    // even when the message or the reload fails; that failure is raised afterwards.
    void FinishSave(TObject* Sender, const AnsiString& code, const StoredRelation& now,
                    const AnsiString& message, Outcome outcome);

    // Tells the user why a field was refused, selects its text and focuses it when it is
    // enabled.
    void RejectField(TEdit* field, const AnsiString& message);
    // Fills the pinyin and wubi fields from the name the user typed.
    void DeriveNameCodes();

    // Field limits in bytes of trimmed GB2312 text.
    static constexpr size_t kMaxCode = 6;
    static constexpr size_t kMaxName = 40;
    static constexpr size_t kMaxInputCode = 5;
    static bool HasLength(const TEdit* edit, size_t least, size_t most);

    // The codes (as listed, marks included) of the relations ReportUnrepresentable has named.
    std::set<AnsiString> reportedUnrepresentable_;

    bool IsAdding() const { return But_add->Tag == 1; }
    bool IsModifying() const { return Tlst_Relation->Tag == 1; }
};

}  // namespace pelmora
