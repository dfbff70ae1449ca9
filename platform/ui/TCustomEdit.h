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

    // Selection in bytes; the caret is at SelStart + SelLength. Positions never split a
    // double-byte character.
    int SelStart() const { return selStart_; }
    int SelLength() const { return selLength_; }
    void SetSelStart(int start);
    void SetSelLength(int length);
    AnsiString SelText() const;
    void SelectAll();

    // Runs after every real change of the text, by the user or the program.
    TNotifyEvent OnChange;

    // ---- User edits (the screen and tests call these; exceptions propagate)
    // Types text at the selection, replacing it; MaxLength cuts what does not fit.
    void UserTypeText(const AnsiString& text);
    // The user's edit as a native text box reports it: the whole new text and the new
    // selection. MaxLength applies (the text is cut at a character boundary); Modified is
    // set and OnChange runs when the text differs.
    void UserReplaceText(const AnsiString& text, int selStart, int selLength);

    bool DefaultKeyDown(uint16_t key, TShiftState shift) override;
    void FocusEntered(bool byClick) override;

protected:
    AnsiString GetText() const override { return text_; }
    // The program's assignment: Modified cleared, selection reset, OnChange on a change.
    void SetTextValue(const AnsiString& text) override;
    virtual void Change();

private:
    void ApplyUserText(AnsiString text, int caret);
    AnsiString text_;
    int selStart_ = 0;
    int selLength_ = 0;
};

}  // namespace plat
