// The form: a top-level window with a caption, its focused control, key preview, and the
// entry points through which a user's input reaches its controls.
#pragma once

#include "platform/PlatformApi.h"
#include "platform/ui/TCustomEdit.h"
#include "platform/ui/TWinControl.h"

namespace plat {

enum class TFormBorderStyle { None, Single, Sizeable, Dialog };
enum class TPosition { Designed, ScreenCenter };
enum TBorderIcon : unsigned { biSystemMenu = 1, biMinimize = 2, biMaximize = 4, biHelp = 8 };

class PLATFORM_API TForm : public TWinControl {
  public:
    // A form starts hidden. Derived forms build their controls in their constructor and then
    // call DoCreate.
    explicit TForm(TComponent* owner);
    ~TForm() override;

    // ---- Appearance
    int ClientWidth() const;
    int ClientHeight() const;
    void SetClientSize(int width, int height);
    // Its kind, caption, position and client size, and its frame.
    void Describe(ControlPicture& picture) override;
    // The form fits its client area to its visible children's extent (the largest right and
    // bottom edges) whenever they are laid out. The form has no frame of its own here: its
    // bounds are its client area.
    bool AutoSize = false;
    TFormBorderStyle BorderStyle = TFormBorderStyle::Sizeable;
    unsigned BorderIcons = biSystemMenu | biMinimize | biMaximize;
    TPosition Position = TPosition::Designed;
    // The form's OnKeyDown sees every key before the focused control.
    bool KeyPreview = false;

    // ---- Showing
    // Makes the form visible and runs OnShow; when afterwards no control has the focus,
    // the first control in tab order that can take it gets it. An error of OnShow goes to
    // the application's error report and the form is shown all the same. Showing a visible
    // form does nothing.
    void Show();
    // The ordinary close: the form is hidden and nothing is freed.
    void Close();
    void SetVisible(bool visible) override;

    TNotifyEvent OnCreate;
    TNotifyEvent OnShow;

    // ---- Focus
    // The control that has the focus on this form, or none.
    TWinControl* ActiveControl() const { return active_; }
    // Moves the focus: the old control's OnExit runs, then the new one's OnEnter. Raises
    // EInvalidOperation when the control cannot take the focus or is not on this form.
    // None takes the focus away (OnExit runs). During OnExit the form has no active control;
    // when the exit handler moves the focus itself, its choice stands, and when it raises,
    // the focus stays with the old control.
    void FocusControl(TWinControl* control, bool byClick = false);
    // Moves the focus to the next (or previous) control in tab order that can take it.
    void SelectNext(bool forward);

    // ---- User input. Each call runs the whole path of one action of the user; an
    // exception that leaves a handler goes to the application's error report.
    // Key down: with KeyPreview the form's OnKeyDown runs first, then the focused control's;
    // a key that no handler consumed gets the default handling (Tab and Shift+Tab move the
    // focus, Alt with a letter presses the button of that accelerator when it is showing and
    // enabled, Enter presses a focused button, editing and list keys go to the control).
    void UserKeyDown(uint16_t key, TShiftState shift);
    // A key as the keyboard delivers it: its key down as above, then the characters it
    // types. These go to the control that had the focus when the key went down, when that
    // is an edit still on the form, even if a handler moved the focus meanwhile or consumed
    // the key (the system posts a key's characters to the window that received the key).
    void UserKeyStroke(uint16_t key, TShiftState shift, const AnsiString& typed);
    // Typed or input-method text into the focused edit.
    void UserTypeText(const AnsiString& text);
    // A native text box's edit of the focused edit: its whole new text and selection.
    void UserEdit(TCustomEdit* edit, const AnsiString& text, int selStart, int selLength);
    // A click: a windowed control that can take the focus takes it (an edit places its
    // caret and does not select), then the control's click runs.
    void UserClick(TControl* control);
    void UserDblClick(TControl* control);

    // Used by a control that was destroyed, hidden or disabled while it (or a control inside
    // it) had the focus: the form is left without an active control; no OnExit runs.
    void ForgetControl(TControl* control);

    bool AcceptsFocus() const override { return false; }
    // True when the control is this form or sits on it (compares pointers only, so it is
    // safe with a control that may have been destroyed).
    bool Contains(const TControl* control) const;

  protected:
    void AdjustAutoSize() override;

    // Runs OnCreate; an exception goes to the application's error report and the form is
    // completed all the same.
    void DoCreate();

  private:
    bool PressAccelerator(char letter);
    void HandleDefaultKey(TWinControl* target, uint16_t key, TShiftState shift);
    TWinControl* active_ = nullptr;
    unsigned focusGeneration_ = 0;  // counts focus changes, to see one made by a handler
    bool autoSizing_ = false;
};

}  // namespace plat
