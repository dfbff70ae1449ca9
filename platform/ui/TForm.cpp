// The form: showing and hiding, its active control and the way the focus moves, and the
// user-input entry points through which the screen (or a test) drives its controls. Every
// entry point runs one user action under the application's error report: the first handler
// that raises ends the action.
#include "platform/ui/TForm.h"

#include <algorithm>

#include "platform/Exceptions.h"
#include "platform/ui/TApplication.h"
#include "platform/ui/TButton.h"

namespace plat {

namespace {

constexpr const char* kCannotFocus = "Cannot focus a disabled or invisible window";

bool IsAcceleratorKey(uint16_t key) {
    return (key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9');
}

// The tab stops inside a control, depth first, each container's children in tab order.
void CollectTabStops(const TWinControl* container, std::vector<TWinControl*>& stops) {
    for (TWinControl* child : container->TabOrderList()) {
        if (child->TabStop && child->AcceptsFocus()) stops.push_back(child);
        CollectTabStops(child, stops);
    }
}

// The buttons inside a control, depth first in child order.
void CollectButtons(const TWinControl* container, std::vector<TButton*>& buttons) {
    for (int i = 0; i < container->GetControlCount(); ++i) {
        TControl* child = container->GetControl(i);
        if (auto* button = dynamic_cast<TButton*>(child)) buttons.push_back(button);
        if (child->IsWindowed()) CollectButtons(static_cast<TWinControl*>(child), buttons);
    }
}

bool ContainsPointer(const TWinControl* container, const TControl* control) {
    for (int i = 0; i < container->GetControlCount(); ++i) {
        const TControl* child = container->GetControl(i);
        if (child == control) return true;
        if (child->IsWindowed() &&
            ContainsPointer(static_cast<const TWinControl*>(child), control)) {
            return true;
        }
    }
    return false;
}

}  // namespace

TForm::TForm(TComponent* owner) : TWinControl(owner) {
    SetVisibleFlag(false);
    TabStop = false;
}

TForm::~TForm() {
    active_ = nullptr;
}

// ---- Appearance

int TForm::ClientWidth() const {
    return Width();
}

int TForm::ClientHeight() const {
    return Height();
}

void TForm::SetClientSize(int width, int height) {
    SetBounds(Left(), Top(), width, height);
}

void TForm::AdjustAutoSize() {
    if (!AutoSize || autoSizing_ || GetControlCount() == 0) return;
    int right = 0, bottom = 0;
    for (int i = 0; i < GetControlCount(); ++i) {
        const TControl* c = GetControl(i);
        if (!c->Visible()) continue;
        right = std::max(right, c->Left() + c->Width());
        bottom = std::max(bottom, c->Top() + c->Height());
    }
    if (right == Width() && bottom == Height()) return;
    SetBoundsRaw(Left(), Top(), right, bottom);
    autoSizing_ = true;
    try {
        Realign();
    } catch (...) {
        autoSizing_ = false;
        throw;
    }
    autoSizing_ = false;
}

// ---- Showing

void TForm::Show() {
    if (Visible()) return;
    SetVisibleFlag(true);
    RunGuarded(this, [this] { FireEvent(OnShow, this); });
    if (!active_) RunGuarded(this, [this] { SelectNext(true); });
}

void TForm::Close() {
    SetVisibleFlag(false);
}

void TForm::SetVisible(bool visible) {
    if (visible) {
        Show();
    } else {
        Close();
    }
}

// ---- Focus

bool TForm::Contains(const TControl* control) const {
    return control == this || ContainsPointer(this, control);
}

void TForm::FocusControl(TWinControl* control, bool byClick) {
    if (control == this) return;
    if (control) {
        if (control->ParentForm() != this) {
            throw EInvalidOperation("Cannot focus a control that is not on the form");
        }
        if (!control->CanFocus()) throw EInvalidOperation(kCannotFocus);
    }
    if (control == active_) return;
    TWinControl* old = active_;
    const unsigned generation = ++focusGeneration_;
    if (old) {
        // The old control is left first; while its exit handler runs, nothing has the focus,
        // so a focus request from inside the handler does not run the handler again.
        active_ = nullptr;
        try {
            old->FocusLeft();
            FireEvent(old->OnExit, old);
        } catch (...) {
            if (generation == focusGeneration_ && Contains(old)) active_ = old;
            throw;
        }
        if (generation != focusGeneration_) return;  // the exit handler moved the focus
        if (control && (!Contains(control) || !control->CanFocus())) return;
    }
    active_ = control;
    if (!control) return;
    control->FocusEntered(byClick);
    FireEvent(control->OnEnter, control);
}

void TForm::SelectNext(bool forward) {
    std::vector<TWinControl*> stops;
    CollectTabStops(this, stops);
    const int n = static_cast<int>(stops.size());
    if (n == 0) return;
    const auto at = std::find(stops.begin(), stops.end(), active_);
    const int current =
        at == stops.end() ? (forward ? -1 : n) : static_cast<int>(at - stops.begin());
    for (int step = 1; step <= n; ++step) {
        const int i = ((current + (forward ? step : -step)) % n + n) % n;
        TWinControl* candidate = stops[static_cast<size_t>(i)];
        if (candidate == active_) return;  // went round: nothing else can take the focus
        if (candidate->CanFocus()) {
            FocusControl(candidate, false);
            return;
        }
    }
}

void TForm::ForgetControl(TControl* control) {
    if (!active_ || !control) return;
    for (const TControl* c = active_; c; c = c->Parent()) {
        if (c == control) {
            active_ = nullptr;
            ++focusGeneration_;
            return;
        }
    }
}

// ---- User input

void TForm::UserKeyDown(uint16_t key, TShiftState shift) {
    RunGuarded(this, [&] {
        if (key == 0) return;
        if (KeyPreview) {
            FireEvent(OnKeyDown, this, key, shift);
            if (key == 0) return;
        }
        TWinControl* target = active_ ? active_ : this;
        if (target != this || !KeyPreview) {
            FireEvent(target->OnKeyDown, target, key, shift);
            if (key == 0) return;
        }
        // The key belongs to the control that received it, even when a handler moved the
        // focus on (Enter in an edit that focuses a button must not press that button).
        if (!Contains(target)) return;
        HandleDefaultKey(target, key, shift);
    });
}

void TForm::UserKeyStroke(uint16_t key, TShiftState shift, const AnsiString& typed) {
    TWinControl* target = active_;
    UserKeyDown(key, shift);
    if (typed.empty()) return;
    RunGuarded(this, [&] {
        // Contains compares pointers only: the key's handlers may have freed the control.
        if (!target || !Contains(target)) return;
        if (auto* edit = dynamic_cast<TCustomEdit*>(target)) edit->UserTypeText(typed);
    });
}

void TForm::HandleDefaultKey(TWinControl* target, uint16_t key, TShiftState shift) {
    if (key == VK_TAB && !(shift & (ssAlt | ssCtrl))) {
        SelectNext(!(shift & ssShift));
        return;
    }
    if ((shift & ssAlt) && IsAcceleratorKey(key)) {
        PressAccelerator(static_cast<char>(key));
        return;
    }
    if (target != this) target->DefaultKeyDown(key, shift);
}

bool TForm::PressAccelerator(char letter) {
    std::vector<TButton*> buttons;
    CollectButtons(this, buttons);
    for (TButton* button : buttons) {
        if (button->Accelerator() == letter && button->CanFocus()) {
            button->Click();
            return true;
        }
    }
    return false;
}

void TForm::UserTypeText(const AnsiString& text) {
    RunGuarded(this, [&] {
        if (auto* edit = dynamic_cast<TCustomEdit*>(active_)) edit->UserTypeText(text);
    });
}

void TForm::UserEdit(TCustomEdit* edit, const AnsiString& text, int selStart, int selLength) {
    RunGuarded(edit, [&] {
        if (!edit || edit->ParentForm() != this || !edit->CanFocus()) return;
        if (active_ != edit) FocusControl(edit, true);
        if (active_ != edit) return;  // a handler sent the focus elsewhere
        edit->UserReplaceText(text, selStart, selLength);
    });
}

void TForm::UserClick(TControl* control) {
    RunGuarded(control, [&] {
        if (!control || control->ParentForm() != this) return;
        if (!control->Showing() || !control->EffectivelyEnabled()) return;
        if (control->IsWindowed()) {
            auto* windowed = static_cast<TWinControl*>(control);
            if (windowed->AcceptsFocus() && active_ != windowed) FocusControl(windowed, true);
        }
        if (!Contains(control)) return;
        control->Click();
    });
}

void TForm::UserDblClick(TControl* control) {
    RunGuarded(control, [&] {
        if (!control || control->ParentForm() != this) return;
        if (!control->Showing() || !control->EffectivelyEnabled()) return;
        control->DblClick();
    });
}

// ---- Creation

void TForm::DoCreate() {
    RunGuarded(this, [this] { FireEvent(OnCreate, this); });
}

void TForm::Describe(ControlPicture& picture) {
    TWinControl::Describe(picture);
    picture.kind = ControlKind::Form;
    picture.text = Caption();
    picture.width = ClientWidth();
    picture.height = ClientHeight();
    FormParts parts;
    parts.centred = Position == TPosition::ScreenCenter;
    parts.frameless = BorderStyle == TFormBorderStyle::None;
    parts.sizeable = BorderStyle == TFormBorderStyle::Sizeable;
    parts.closeBox = (BorderIcons & biSystemMenu) != 0;
    parts.minimizeBox = (BorderIcons & biMinimize) != 0;
    parts.maximizeBox = (BorderIcons & biMaximize) != 0;
    picture.form = parts;
}

}  // namespace plat
