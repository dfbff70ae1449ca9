// The single-line edit: its text, the selection and caret, the user's edits with MaxLength
// counted in bytes, and the Modified flag. Texts are GB2312, so every position is kept on a
// character boundary: a double-byte character is never split.
#include "platform/ui/TCustomEdit.h"

#include <algorithm>
#include <cstdlib>

#include "platform/ui/ControlPicture.h"
#include "platform/ui/TLabel.h"

namespace plat {

namespace {

// Lead and trail bytes share this one range, so a byte alone does not tell which half of a
// character it is. Boundaries have to be found by walking from the start of the text.
bool IsDoubleByteByte(unsigned char b) {
    return b >= 0xA1 && b <= 0xFE;
}

int Size(const AnsiString& s) {
    return static_cast<int>(s.size());
}

// Length of the character at pos: 2 for a lead byte followed by a trail byte, else 1.
int CharLength(const AnsiString& s, int pos) {
    const auto lead = static_cast<unsigned char>(s[static_cast<size_t>(pos)]);
    if (pos + 1 < Size(s) && IsDoubleByteByte(lead) &&
        IsDoubleByteByte(static_cast<unsigned char>(s[static_cast<size_t>(pos) + 1]))) {
        return 2;
    }
    return 1;
}

// The last character boundary at or before pos.
int FloorBoundary(const AnsiString& s, int pos) {
    // Out-of-range positions are clamped first, so callers may pass any number. With the bytes B0
    // A1 B0 A1 and pos 3, the walk goes 0, 2, then stops because 4 is past 3, and returns 2.
    pos = std::clamp(pos, 0, Size(s));
    int i = 0;
    while (i < pos) {
        const int next = i + CharLength(s, i);
        if (next > pos) break;
        i = next;
    }
    return i;
}

bool IsBoundary(const AnsiString& s, int pos) {
    return FloorBoundary(s, pos) == pos;
}

// The boundary before the character that ends at pos (a boundary).
int PreviousBoundary(const AnsiString& s, int pos) {
    // Walks forward from the start, remembering the last step, since stepping back by bytes could
    // land inside a character. At pos 0 it returns 0.
    int i = 0, previous = 0;
    while (i < pos) {
        previous = i;
        i += CharLength(s, i);
    }
    return previous;
}

int NextBoundary(const AnsiString& s, int pos) {
    return pos < Size(s) ? pos + CharLength(s, pos) : Size(s);
}

// The longest head of text of at most bytes bytes that ends on a character boundary.
AnsiString CutToBytes(const AnsiString& text, int bytes) {
    // A negative count, as when the program's text already exceeds MaxLength, gives an empty
    // string.
    return text.substr(0, static_cast<size_t>(FloorBoundary(text, std::max(bytes, 0))));
}

}  // namespace

TCustomEdit::TCustomEdit(TComponent* owner) : TWinControl(owner) {
    SetColor(clWindow);
}

TCustomEdit::~TCustomEdit() = default;

// ---- Selection

int TCustomEdit::Caret() const {
    return caretAtStart_ ? selStart_ : selStart_ + selLength_;
}

int TCustomEdit::Anchor() const {
    return caretAtStart_ ? selStart_ + selLength_ : selStart_;
}

// Stores the selection as start, length and direction; Anchor and Caret turn these back into the
// fixed and the moving end. It does not round, so callers pass positions already on a boundary.
void TCustomEdit::Select(int anchor, int caret) {
    selStart_ = std::min(anchor, caret);
    selLength_ = std::abs(caret - anchor);
    caretAtStart_ = caret < anchor;
}

void TCustomEdit::SetSelStart(int start) {
    // This also drops any selection, so a program selecting a range sets the start first and the
    // length after it.
    Select(FloorBoundary(text_, start), FloorBoundary(text_, start));
}

void TCustomEdit::SetSelLength(int length) {
    const int end = FloorBoundary(text_, selStart_ + std::max(length, 0));
    Select(selStart_, end);
}

AnsiString TCustomEdit::SelText() const {
    return text_.substr(static_cast<size_t>(selStart_), static_cast<size_t>(selLength_));
}

void TCustomEdit::SelectAll() {
    Select(0, Size(text_));
}

// ---- The program's text

void TCustomEdit::SetTextValue(const AnsiString& text) {
    // Compared before the assignment, and Change runs last, so an OnChange handler sees the new
    // text, caret and cleared Modified.
    const bool changed = text != text_;
    text_ = text;
    Modified = false;
    Select(Size(text_), Size(text_));
    if (changed) Change();
}

void TCustomEdit::Change() {
    FireEvent(OnChange, this);
}

// ---- The user's edits

bool TCustomEdit::RefusesUserEdits() const {
    return ReadOnly || !EffectivelyEnabled();
}

void TCustomEdit::ApplyUserText(AnsiString text, int caret) {
    const bool changed = text != text_;
    text_ = std::move(text);
    // Joining the remaining pieces can pair bytes that stood apart before, so the caret is rounded
    // again on the new text.
    const int at = FloorBoundary(text_, caret);
    Select(at, at);
    Modified = true;
    if (changed) Change();
}

void TCustomEdit::UserTypeText(const AnsiString& text) {
    if (RefusesUserEdits()) return;
    const AnsiString before = text_.substr(0, static_cast<size_t>(selStart_));
    const AnsiString after = text_.substr(static_cast<size_t>(selStart_ + selLength_));
    AnsiString typed = text;
    // The selected bytes count as free room because they are replaced. With MaxLength 10 and 8
    // bytes of which 2 are selected, 4 bytes may be typed.
    if (MaxLength > 0) typed = CutToBytes(typed, MaxLength - Size(before) - Size(after));
    if (typed.empty()) return;  // nothing typed, or nothing of it fits
    const int caret = Size(before) + Size(typed);
    ApplyUserText(before + typed + after, caret);
}

void TCustomEdit::UserReplaceText(const AnsiString& text, int selStart, int selLength) {
    if (RefusesUserEdits()) return;
    AnsiString result = text;
    int anchor = selStart;
    int caret = selStart + std::max(selLength, 0);
    // A text over the limit, as the program may set, can still be shortened or changed at equal
    // length; only growth is cut.
    if (MaxLength > 0 && Size(result) > MaxLength && Size(result) > Size(text_)) {
        // The inserted part lies between the head and the tail that the old and the new text
        // share; it is cut to what fits, as typing it would have been.
        const int shortest = std::min(Size(text_), Size(result));
        // With MaxLength 5, "abcd" edited to "abXYZcd" gives head 2 and tail 2, leaving room for 1
        // byte: the result is "abXcd" with the caret at 3.
        int head = 0;
        while (head < shortest &&
               text_[static_cast<size_t>(head)] == result[static_cast<size_t>(head)]) {
            ++head;
        }
        head = FloorBoundary(result, head);
        int tail = 0;
        // Stopping at shortest - head keeps head and tail from overlapping: for "aa" becoming
        // "aaa" the head is 2 and the tail 0.
        while (tail < shortest - head &&
               text_[text_.size() - 1 - static_cast<size_t>(tail)] ==
                   result[result.size() - 1 - static_cast<size_t>(tail)]) {
            ++tail;
        }
        // Equal bytes at the end may be only the trail half of two different characters, so the
        // tail shrinks until it starts on a boundary in both texts.
        while (tail > 0 && !(IsBoundary(result, Size(result) - tail) &&
                             IsBoundary(text_, Size(text_) - tail))) {
            --tail;
        }
        const AnsiString before = result.substr(0, static_cast<size_t>(head));
        const AnsiString after = result.substr(result.size() - static_cast<size_t>(tail));
        const AnsiString inserted =
            CutToBytes(result.substr(static_cast<size_t>(head),
                                     result.size() - static_cast<size_t>(head + tail)),
                       MaxLength - Size(before) - Size(after));
        result = before + inserted + after;
        // The reported selection refers to the uncut text, so it is replaced by a caret just after
        // what was inserted.
        anchor = caret = Size(before) + Size(inserted);
    }
    const bool changed = result != text_;
    text_ = std::move(result);
    Select(FloorBoundary(text_, anchor), FloorBoundary(text_, caret));
    Modified = true;
    if (changed) Change();
}

bool TCustomEdit::DefaultKeyDown(uint16_t key, TShiftState shift) {
    const bool extend = (shift & ssShift) != 0;
    auto move = [&](int to) {
        // With Shift the anchor stays and only the caret moves: from caret 4, Shift+Left over a
        // double-byte character selects 2 to 4, and Shift+Right then empties the selection again.
        Select(extend ? Anchor() : to, to);
        return true;
    };
    switch (key) {
        case VK_BACK:
        case VK_DELETE: {
            // The key counts as handled even though the text stays as it is.
            if (RefusesUserEdits()) return true;
            int from = selStart_, to = selStart_ + selLength_;
            // Without a selection one whole character is removed. At either end of the text the
            // key returns early, so Modified is not set.
            if (from == to) {
                if (key == VK_BACK) {
                    if (from == 0) return true;
                    from = PreviousBoundary(text_, from);
                } else {
                    if (to == Size(text_)) return true;
                    to = NextBoundary(text_, to);
                }
            }
            ApplyUserText(
                text_.substr(0, static_cast<size_t>(from)) + text_.substr(static_cast<size_t>(to)),
                from);
            return true;
        }
        case VK_LEFT:
            // Without Shift, an arrow first collapses the selection to its edge on that side
            // instead of moving by a character.
            if (!extend && selLength_ > 0) return move(selStart_);
            return move(PreviousBoundary(text_, Caret()));
        case VK_RIGHT:
            if (!extend && selLength_ > 0) return move(selStart_ + selLength_);
            return move(NextBoundary(text_, Caret()));
        case VK_HOME:
            return move(0);
        case VK_END:
            return move(Size(text_));
        default:
            return false;
    }
}

void TCustomEdit::FocusEntered(bool byClick) {
    if (byClick) {
        Select(Size(text_), Size(text_));
        return;
    }
    // With AutoSelect off, the selection and caret left from before are kept.
    if (AutoSelect) SelectAll();
}

void TCustomEdit::Describe(ControlPicture& picture) {
    TWinControl::Describe(picture);
    picture.kind = ControlKind::Edit;
    if (const TLabel* label = LabelOf(*this)) picture.label = label->Caption();
    // The second value is the end of the selection, not its length.
    picture.edit = EditParts{selStart_, selStart_ + selLength_, MaxLength, ReadOnly};
}

}  // namespace plat
