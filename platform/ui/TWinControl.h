// Windowed controls: they hold child controls, take the focus and receive keys.
#pragma once

#include <vector>

#include "platform/PlatformApi.h"
#include "platform/ui/TControl.h"

namespace plat {

class PLATFORM_API TWinControl : public TControl {
public:
    explicit TWinControl(TComponent* owner);
    ~TWinControl() override;

    bool IsWindowed() const override { return true; }

    // ---- Children. Visited with the non-windowed controls first, then the windowed ones,
    // each in the order in which they were given this parent.
    int GetControlCount() const;
    // Raises EListError for an index outside the children.
    TControl* GetControl(int index) const;

    // The client area in which aligned children are laid out (the control's own bounds
    // less its borders and bevels), relative to the control.
    virtual TRect ClientRect() const;
    // Lays the aligned children out again; called whenever bounds or alignment change.
    void Realign();

    // ---- Tab order, among the windowed children of the parent
    int TabOrder() const;
    void SetTabOrder(int order);
    bool TabStop = true;
    // The windowed children in tab order.
    std::vector<TWinControl*> TabOrderList() const;

    // ---- Focus
    // Showing, effectively enabled, on a form.
    bool CanFocus() const;
    bool Focused() const;
    // Gives the control the focus, as the program does (edits with AutoSelect select their
    // text). Raises EInvalidOperation "Cannot focus a disabled or invisible window" when
    // CanFocus is false.
    void SetFocus();

    // The input method that the control asks for while it has the focus. GB2312.
    AnsiString ImeName;

    TNotifyEvent OnEnter;
    TNotifyEvent OnExit;
    TKeyEvent OnKeyDown;

    // ---- What the control does with keys and focus by itself; the form calls these.
    // A key that the handlers left alone; returns true when the control used it.
    virtual bool DefaultKeyDown(uint16_t key, TShiftState shift);
    // The focus arrives (by keyboard or program, or by a click) or leaves.
    virtual void FocusEntered(bool byClick);
    virtual void FocusLeft() {}

private:
    friend class TControl;
    std::vector<TControl*> graphic_;   // non-windowed children
    std::vector<TWinControl*> windowed_;  // windowed children, creation order
    std::vector<TWinControl*> tabOrder_;  // windowed children, tab order
};

}  // namespace plat
