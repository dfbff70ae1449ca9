// The single-line edit shared by TEdit, TMaskEdit and TdxCurrencyEdit: text, selection,
// MaxLength in bytes, the Modified flag and the change event.
#pragma once

#include "platform/PlatformApi.h"
#include "platform/ui/TWinControl.h"

namespace plat {

class PLATFORM_API TCustomEdit : public TWinControl {
  public:
    explicit TCustomEdit(TComponent* owner);
    ~TCustomEdit() override;

    // 0: no limit. Counted in bytes; applies to what the user types, never to the program's
    // SetText, and never splits a double-byte character.
    int MaxLength = 0;
    // Set by the user's edits; cleared whenever the program sets the text.
    bool Modified = false;
    // Focus arriving by the keyboard or the program selects the whole text.
    bool AutoSelect = true;
    bool ReadOnly = false;

    // Selection in bytes. The caret is at SelStart + SelLength, or at SelStart after the
    // selection was extended leftwards (Shift with Left or Home). Positions never split a
    // double-byte character (a lead byte 0xA1 to 0xFE followed by a trail byte in that range).
    int SelStart() const { return selStart_; }
    int SelLength() const { return selLength_; }
    void SetSelStart(int start);
    void SetSelLength(int length);
    AnsiString SelText() const;
    void SelectAll();

    // Runs after every real change of the text, by the user or the program.
    TNotifyEvent OnChange;

    // ---- User edits (the screen and tests call these; exceptions propagate). A read-only or
    // disabled edit refuses them and stays as it is.
    // Types text at the selection, replacing it; MaxLength cuts what does not fit. When
    // nothing of the text fits, the edit is left as it was.
    void UserTypeText(const AnsiString& text);
    // The user's edit as a native text box reports it: the whole new text and the new
    // selection. MaxLength applies (the text is cut at a character boundary); Modified is
    // set and OnChange runs when the text differs.
    void UserReplaceText(const AnsiString& text, int selStart, int selLength);

    // Backspace and Delete (whole double-byte characters), Left, Right, Home and End, with
    // Shift extending the selection.
    bool DefaultKeyDown(uint16_t key, TShiftState shift) override;
    // By keyboard or program: AutoSelect selects the whole text. By a click: the caret goes
    // to the end and nothing is selected.
    void FocusEntered(bool byClick) override;

    void Describe(ControlPicture& picture) override;

  protected:
    AnsiString GetText() const override { return text_; }
    // The program's assignment: Modified cleared, selection reset, OnChange on a change.
    void SetTextValue(const AnsiString& text) override;
    virtual void Change();

  private:
    void ApplyUserText(AnsiString text, int caret);
    bool RefusesUserEdits() const;
    int Caret() const;
    int Anchor() const;
    void Select(int anchor, int caret);
    AnsiString text_;
    int selStart_ = 0;
    int selLength_ = 0;
    bool caretAtStart_ = false;
};

}  // namespace plat
