// Controls: placement in a parent, bounds, visibility, the enabled state and the font that
// follows the parent's.
#include "platform/ui/TControl.h"

#include <algorithm>

#include "platform/Exceptions.h"
#include "platform/ui/ControlPicture.h"
#include "platform/ui/TForm.h"
#include "platform/ui/TWinControl.h"

namespace plat {

// Holds the state common to windowed and graphic controls and links each to its parent. Much of
// that state is worked out on request by climbing parent_: the form, showing, enabled, font and
// hint. Changes to placement go the other way, asking the parent to realign. Hiding, disabling or
// moving a control also tells its form to forget it.
TControl::TControl(TComponent* owner) : TComponent(owner) {}

TControl::~TControl() {
    // Windowed controls have left their parent in ~TWinControl already; what is left here is
    // a graphic control, which never holds the focus.
    if (parent_) parent_->RemoveChild(this);
}

TGraphicControl::~TGraphicControl() = default;

void TControl::Describe(ControlPicture& picture) {
    picture.kind = IsWindowed() ? ControlKind::Box : ControlKind::Graphic;
    picture.left = left_;
    picture.top = top_;
    picture.width = width_;
    picture.height = height_;
    picture.enabled = enabled_;
    picture.effectivelyEnabled = EffectivelyEnabled();
    picture.color = color_;
    picture.font = Font();
    picture.hint = EffectiveShowHint() ? Hint : AnsiString();
    picture.text = GetText();
}

// ---- Placement

void TControl::SetParent(TWinControl* parent) {
    if (parent == parent_) return;
    // Runs before anything is changed, so a refused parent leaves the control where it was.
    for (const TControl* p = parent; p; p = p->parent_) {
        if (p == this) throw EInvalidOperation("a control cannot be placed inside itself");
    }
    if (parent_) {
        // ParentForm climbs through parent_, so the form must be told before the link is cut. A
        // form placed in a parent finds itself here and is skipped.
        if (TForm* form = ParentForm(); form && form != this) form->ForgetControl(this);
        parent_->RemoveChild(this);
    }
    parent_ = parent;
    if (!parent_) return;
    if (IsWindowed()) {
        auto* self = static_cast<TWinControl*>(this);
        parent_->windowed_.push_back(self);
        parent_->tabOrder_.push_back(self);
        // A wish for a tab position can be applied only now that the control is in the parent's
        // list.
        if (self->wantedTabOrder_ >= 0) self->SetTabOrder(self->wantedTabOrder_);
    } else {
        parent_->graphic_.push_back(this);
    }
    parent_->Realign();
}

TForm* TControl::ParentForm() const {
    for (const TControl* c = this; c; c = c->parent_) {
        if (auto* form = dynamic_cast<const TForm*>(c)) return const_cast<TForm*>(form);
    }
    return nullptr;
}

// Stores the bounds without any realign. A negative size is raised to 0, so a width of -5 becomes
// 0.
void TControl::SetBoundsRaw(int left, int top, int width, int height) {
    left_ = left;
    top_ = top;
    width_ = std::max(width, 0);
    height_ = std::max(height, 0);
}

void TControl::SetBounds(int left, int top, int width, int height) {
    SetBoundsRaw(left, top, width, height);
    if (parent_) {
        parent_->Realign();
    } else if (IsWindowed()) {
        static_cast<TWinControl*>(this)->Realign();
    }
}

TRect TControl::BoundsInForm() const {
    if (dynamic_cast<const TForm*>(this)) return TRect{0, 0, width_, height_};
    TRect r{left_, top_, left_ + width_, top_ + height_};
    // The climb stops below the form, whose own position must not count: a control at left 10 in a
    // panel at left 20 gets Left 30.
    for (const TControl* p = parent_; p && !dynamic_cast<const TForm*>(p); p = p->parent_) {
        r.Left += p->left_;
        r.Right += p->left_;
        r.Top += p->top_;
        r.Bottom += p->top_;
    }
    return r;
}

void TControl::SetAlign(TAlign align) {
    if (align == align_) return;
    align_ = align;
    if (parent_) parent_->Realign();
}

// ---- State

void TControl::SetVisible(bool visible) {
    if (visible == visible_) return;
    visible_ = visible;
    if (!visible_) {
        if (TForm* form = ParentForm()) form->ForgetControl(this);
    }
    if (parent_ && align_ != TAlign::None) parent_->Realign();
}

// The nearest form ends the climb, and its own flag counts. A control that reaches no form is not
// showing, whatever its flags.
bool TControl::Showing() const {
    for (const TControl* c = this; c; c = c->parent_) {
        if (!c->visible_) return false;
        if (dynamic_cast<const TForm*>(c)) return true;
    }
    return false;
}

void TControl::SetEnabled(bool enabled) {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    if (!enabled_) {
        if (TForm* form = ParentForm()) form->ForgetControl(this);
    }
}

// Unlike Showing, this climbs past a form to the topmost parent and needs no form at all.
bool TControl::EffectivelyEnabled() const {
    for (const TControl* c = this; c; c = c->parent_) {
        if (!c->enabled_) return false;
    }
    return true;
}

// The reference is to the font of the nearest ancestor that does not follow its parent, so a later
// SetFont there shows through it.
const TFont& TControl::Font() const {
    if (parentFont_ && parent_) return parent_->Font();
    return font_;
}

void TControl::SetFont(const TFont& font) {
    font_ = font;
    parentFont_ = false;
}

bool TControl::EffectiveShowHint() const {
    if (ParentShowHint && parent_) return parent_->EffectiveShowHint();
    return ShowHint;
}

// ---- Events

void TControl::Click() {
    FireEvent(OnClick, this);
}

void TControl::DblClick() {
    FireEvent(OnDblClick, this);
}

}  // namespace plat
