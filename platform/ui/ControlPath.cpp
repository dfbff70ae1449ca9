// Naming a form's controls by name or by their path from the form.
#include "platform/ui/ControlPath.h"

#include <algorithm>
#include <string>

#include "platform/ui/TForm.h"

namespace plat {

namespace {

// Turns controls into handles and handles back into controls. PathOf climbs the parents to build a
// path, and FindControl follows such a path down again by child position or searches the whole
// tree for a name. ControlIds gathers and sorts the names once, while ControlId builds a new one
// for each call. Paths hold positions, so they go stale when children are added, removed or
// reordered.
int ChildIndex(const TWinControl& parent, const TControl& child) {
    for (int i = 0; i < parent.GetControlCount(); ++i) {
        if (parent.GetControl(i) == &child) return i;
    }
    return -1;
}

// Visits every control of the container, depth first, children in their order.
template <class F>
void ForEachControl(const TWinControl& container, F&& f) {
    for (int i = 0; i < container.GetControlCount(); ++i) {
        TControl* child = container.GetControl(i);
        f(*child);
        if (child->IsWindowed()) ForEachControl(static_cast<const TWinControl&>(*child), f);
    }
}

}  // namespace

// Puts each position in front while climbing: child 1 of child 3 of the form's child 0 gives ".1",
// ".3.1", then ".0.3.1", whose first dot becomes '#'.
AnsiString PathOf(const TControl& control) {
    std::string path;
    for (const TControl* c = &control; c->Parent() && c != c->ParentForm(); c = c->Parent()) {
        path = "." + std::to_string(ChildIndex(*c->Parent(), *c)) + path;
    }
    if (path.empty()) return "#";
    path[0] = '#';
    return path;
}

AnsiString ControlId(const TControl& control) {
    const TForm* form = control.ParentForm();
    if (!form) return PathOf(control);
    return ControlIds(*form).Of(control);
}

TControl* FindControl(TForm& form, std::string_view id) {
    if (id == "#") return &form;
    if (id.empty() || id[0] != '#') {
        TControl* found = nullptr;
        int same = 0;
        ForEachControl(form, [&](TControl& c) {
            if (std::string_view(c.Name) != id) return;
            if (!found) found = &c;
            ++same;
        });
        // A name that two controls share names neither: their paths do.
        return same == 1 ? found : nullptr;
    }
    // The loop below would end right after a last dot and take "#0." for "#0".
    if (id.back() == '.') return nullptr;  // a position left out
    TControl* control = &form;
    for (size_t at = 1; at < id.size();) {
        const size_t dot = std::min(id.find('.', at), id.size());
        int index = 0;
        for (size_t i = at; i < dot; ++i) {
            // The bound is tested before each further digit, so index never passes 1000009 and
            // cannot overflow.
            if (id[i] < '0' || id[i] > '9' || index > 100000) return nullptr;
            index = index * 10 + (id[i] - '0');
        }
        if (dot == at || !control->IsWindowed()) return nullptr;
        auto* container = static_cast<TWinControl*>(control);
        if (index >= container->GetControlCount()) return nullptr;
        control = container->GetControl(index);
        at = dot + 1;
    }
    return control;
}

ControlIds::ControlIds(const TForm& form) : form_(form) {
    // The views point into the controls' own Name texts, so this object must not be used after a
    // control is renamed or destroyed.
    ForEachControl(form, [&](const TControl& c) { names_.push_back(c.Name); });
    std::sort(names_.begin(), names_.end());
}

AnsiString ControlIds::Of(const TControl& control) const {
    if (&control == &form_) return "#";
    if (control.Name.empty()) return PathOf(control);
    const auto same =
        std::equal_range(names_.begin(), names_.end(), std::string_view(control.Name));
    return same.second - same.first == 1 ? AnsiString(control.Name) : PathOf(control);
}

}  // namespace plat
