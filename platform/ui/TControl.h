// Controls: components with a parent, bounds, visibility, enabled state, colour and font.
// A control's owner (who destroys it) and its parent (where it sits) are separate.
#pragma once

#include "platform/PlatformApi.h"
#include "platform/ui/Graphics.h"
#include "platform/ui/Keys.h"
#include "platform/ui/TComponent.h"

namespace plat {

class TWinControl;
class TForm;
struct ControlPicture;

enum class TAlign { None, Top, Bottom, Left, Right, Client };

class PLATFORM_API TControl : public TComponent {
  public:
    explicit TControl(TComponent* owner);
    // Takes the control out of its parent and clears every focus link to it.
    ~TControl() override;

    // ---- Placement
    TWinControl* Parent() const { return parent_; }
    // Moves the control into a new parent (none to take it out); it is appended to the
    // parent's children of its kind (windowed or not).
    void SetParent(TWinControl* parent);
    // The form the control sits on (itself for a form), or none.
    TForm* ParentForm() const;

    int Left() const { return left_; }
    int Top() const { return top_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    // Sets the bounds relative to the parent's origin (a form's client area, a panel's
    // top-left corner, its bevels included); aligned siblings are laid out again.
    void SetBounds(int left, int top, int width, int height);
    // Bounds relative to the client area of the control's form.
    TRect BoundsInForm() const;

    TAlign Align() const { return align_; }
    void SetAlign(TAlign align);

    // ---- State
    bool Visible() const { return visible_; }
    // Hiding a control that holds the focus (or contains the control that does) takes the
    // focus away without running OnExit: the form then has no active control.
    virtual void SetVisible(bool visible);
    // Visible itself and all its parents up to the form, and the form shown.
    bool Showing() const;
    bool Enabled() const { return enabled_; }
    // Disabling takes the focus away as hiding does.
    virtual void SetEnabled(bool enabled);
    // Enabled itself and all its parents.
    bool EffectivelyEnabled() const;

    TColor Color() const { return color_; }
    void SetColor(TColor color) { color_ = color; }
    // The control's font; it follows the parent's while ParentFont holds.
    const TFont& Font() const;
    void SetFont(const TFont& font);
    bool ParentFont() const { return parentFont_; }

    // The caption (labels, buttons, panels, forms) or text (edits). GB2312.
    virtual AnsiString Caption() const { return caption_; }
    virtual void SetCaption(const AnsiString& caption) { caption_ = caption; }
    AnsiString Text() const { return GetText(); }
    void SetText(const AnsiString& text) { SetTextValue(text); }

    AnsiString Hint;  // GB2312
    bool ShowHint = false;
    bool ParentShowHint = true;
    // Whether the hint is shown: ShowHint, or the parent's setting while ParentShowHint holds.
    bool EffectiveShowHint() const;

    // ---- Events
    TNotifyEvent OnClick;
    TNotifyEvent OnDblClick;

    // Runs OnClick (buttons override with their own click).
    virtual void Click();
    virtual void DblClick();

    // Windowed controls can take the focus and hold children.
    virtual bool IsWindowed() const { return false; }

    // ---- Picture
    // Fills in what the control looks like, for a backend that draws it: what every control
    // has, and what its class adds. Not const: a list paints its rows in view, which runs
    // its owner's custom drawing.
    virtual void Describe(ControlPicture& picture);

  protected:
    virtual AnsiString GetText() const { return caption_; }
    virtual void SetTextValue(const AnsiString& text) { caption_ = text; }
    // The visibility flag alone, without the focus and layout work of SetVisible (forms
    // show and hide themselves through it).
    void SetVisibleFlag(bool visible) { visible_ = visible; }
    // Sets the bounds without laying out the parent again (the layout's own moves).
    void SetBoundsRaw(int left, int top, int width, int height);

  private:
    friend class TWinControl;
    TWinControl* parent_ = nullptr;
    int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
    TAlign align_ = TAlign::None;
    bool visible_ = true;
    bool enabled_ = true;
    TColor color_ = clBtnFace;
    TFont font_;
    bool parentFont_ = true;
    AnsiString caption_;
};

// A control without a window of its own (labels): it never takes the focus.
class PLATFORM_API TGraphicControl : public TControl {
  public:
    using TControl::TControl;
    ~TGraphicControl() override;
};

}  // namespace plat
