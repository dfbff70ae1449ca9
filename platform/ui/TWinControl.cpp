// Windowed controls: their children, the alignment of those children, the tab order and the
// focus requests that the form carries out.
#include "platform/ui/TWinControl.h"

#include <algorithm>

#include "platform/Exceptions.h"
#include "platform/ui/TForm.h"

namespace plat {

namespace {
// Holds a windowed control's children, lays them out, orders them for Tab and passes focus
// requests on to the form. Non-windowed children stand in one list; windowed ones stand in two,
// one for indexing and layout and one for the tab order, so a child that leaves must go from both.
// Layout runs from a parent down into its windowed children, while focus questions go up to the
// form through ParentForm.
constexpr const char* kCannotFocus = "Cannot focus a disabled or invisible window";
}

TWinControl::TWinControl(TComponent* owner) : TControl(owner) {}

TWinControl::~TWinControl() {
    // While the chain of parents is still whole: the focus may sit on this control or on a
    // control inside it.
    if (TForm* form = ParentForm()) form->ForgetControl(this);
    // Children that outlive this control (their owner is another component) lose their
    // parent.
    for (TControl* child : graphic_) child->parent_ = nullptr;
    for (TWinControl* child : windowed_) child->parent_ = nullptr;
    graphic_.clear();
    windowed_.clear();
    tabOrder_.clear();
    if (parent_) {
        TWinControl* parent = parent_;
        parent_ = nullptr;
        // The parent may lay out its other children in here. This control has left its lists by
        // then, so the layout does not reach a half-destroyed object.
        parent->RemoveChild(this);
    }
}

void TWinControl::RemoveChild(TControl* child) {
    auto erase = [child](auto& list) {
        auto it = std::find(list.begin(), list.end(), child);
        if (it == list.end()) return false;
        list.erase(it);
        return true;
    };
    bool removed = erase(graphic_);
    // The call to erase stands first so that a true removed cannot short-circuit it.
    removed = erase(windowed_) || removed;
    erase(tabOrder_);
    child->parent_ = nullptr;
    // A child without alignment took no space from its siblings, so its going moves nothing.
    if (removed && child->align_ != TAlign::None) Realign();
}

// ---- Children

int TWinControl::GetControlCount() const {
    return static_cast<int>(graphic_.size() + windowed_.size());
}

TControl* TWinControl::GetControl(int index) const {
    if (index < 0 || index >= GetControlCount()) {
        throw EListError("control index out of bounds (" + std::to_string(index) + ")");
    }
    const auto i = static_cast<size_t>(index);
    if (i < graphic_.size()) return graphic_[i];
    // With 2 graphic and 3 windowed children, index 3 gives windowed_[1].
    return windowed_[i - graphic_.size()];
}

TRect TWinControl::ClientRect() const {
    return TRect{0, 0, Width(), Height()};
}

// Each aligned child takes a strip off the area that is left. In a 100 by 80 area, a Top child 20
// high gets the full width, a Left child 30 wide then gets 60 of height from 20 down, and a Client
// child gets the remaining 70 by 60.
void TWinControl::Realign() {
    TRect area = ClientRect();
    auto place = [](TControl* c, int left, int top, int width, int height) {
        c->SetBoundsRaw(left, top, width, height);
    };
    for (TAlign align :
         {TAlign::Top, TAlign::Bottom, TAlign::Left, TAlign::Right, TAlign::Client}) {
        for (int i = 0; i < GetControlCount(); ++i) {
            TControl* c = GetControl(i);
            if (c->Align() != align || !c->Visible()) continue;
            switch (align) {
                case TAlign::Top:
                    place(c, area.Left, area.Top, area.Width(), c->Height());
                    // The limit keeps the area from turning negative: a child 120 high in an area
                    // of 80 leaves a height of 0 for those after it.
                    area.Top = std::min(area.Top + c->Height(), area.Bottom);
                    break;
                case TAlign::Bottom:
                    place(c, area.Left, area.Bottom - c->Height(), area.Width(), c->Height());
                    area.Bottom = std::max(area.Bottom - c->Height(), area.Top);
                    break;
                case TAlign::Left:
                    place(c, area.Left, area.Top, c->Width(), area.Height());
                    area.Left = std::min(area.Left + c->Width(), area.Right);
                    break;
                case TAlign::Right:
                    place(c, area.Right - c->Width(), area.Top, c->Width(), area.Height());
                    area.Right = std::max(area.Right - c->Width(), area.Left);
                    break;
                case TAlign::Client:
                    // The area is not reduced here, so several Client children get the same
                    // bounds.
                    place(c, area.Left, area.Top, area.Width(), area.Height());
                    break;
                case TAlign::None:
                    break;
            }
        }
    }
    // The children come after their own bounds are settled, as their client areas depend on them.
    for (TWinControl* child : windowed_) child->Realign();
    AdjustAutoSize();
}

// ---- Tab order

int TWinControl::TabOrder() const {
    if (!parent_) return -1;
    const auto& list = parent_->tabOrder_;
    return static_cast<int>(std::find(list.begin(), list.end(), this) - list.begin());
}

void TWinControl::SetTabOrder(int order) {
    order = std::max(order, 0);
    if (!parent_) {
        wantedTabOrder_ = order;
        return;
    }
    wantedTabOrder_ = -1;
    auto& list = parent_->tabOrder_;
    // The control is taken out first, so the position counts among the others: moving A to 1 in A,
    // B, C gives B, A, C.
    list.erase(std::find(list.begin(), list.end(), this));
    const auto at = std::min(static_cast<size_t>(order), list.size());
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), this);
}

std::vector<TWinControl*> TWinControl::TabOrderList() const {
    // This is a copy, so a later change of the tab order does not disturb a caller walking it.
    return tabOrder_;
}

// ---- Focus

bool TWinControl::CanFocus() const {
    return ParentForm() != nullptr && Showing() && EffectivelyEnabled();
}

bool TWinControl::Focused() const {
    const TForm* form = ParentForm();
    return form && form->ActiveControl() == this;
}

void TWinControl::SetFocus() {
    TForm* form = ParentForm();
    if (!form || !CanFocus()) throw EInvalidOperation(kCannotFocus);
    form->FocusControl(this, false);
}

bool TWinControl::DefaultKeyDown(uint16_t, TShiftState) {
    return false;
}

void TWinControl::FocusEntered(bool) {}

}  // namespace plat
