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
    // Whether a click gives the control the focus and Tab stops at it. Containers (panels,
    // forms) answer false: they hold the focus only when the program gives it to them.
    virtual bool AcceptsFocus() const { return true; }

    // ---- Children. Visited with the non-windowed controls first, then the windowed ones,
    // each in the order in which they were given this parent.
    int GetControlCount() const;
    // Raises EListError for an index outside the children.
    TControl* GetControl(int index) const;

    // The client area in which aligned children are laid out (the control's own bounds
    // less its borders and bevels), relative to the control.
    virtual TRect ClientRect() const;
    // Lays the aligned children out again (Top, then Bottom, Left, Right and Client, each in
    // child order), and then the children of every windowed child; called whenever bounds,
    // alignment or visibility change.
    void Realign();

    // ---- Tab order, among the windowed children of the parent
    // -1 while the control has no parent.
    int TabOrder() const;
    // Moves the control to that position of its parent's tab order (the end for a position
    // beyond it). Set before the control has a parent, it is applied when it gets one.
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

  protected:
    // Runs at the end of every Realign (forms fit themselves to their children here).
    virtual void AdjustAutoSize() {}

  private:
    friend class TControl;
    void RemoveChild(TControl* child);
    int wantedTabOrder_ = -1;
    std::vector<TControl*> graphic_;      // non-windowed children
    std::vector<TWinControl*> windowed_;  // windowed children, creation order
    std::vector<TWinControl*> tabOrder_;  // windowed children, tab order
};

}  // namespace plat
