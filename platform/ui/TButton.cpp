// The push button: its accelerator letter, marked with '&' in the caption, and its press.
// Captions are GB2312: a double-byte character is stepped over whole. The first marked
// character is the one underlined; it is the accelerator when it is an ASCII letter or digit.
#include "platform/ui/TButton.h"

namespace plat {

namespace {

bool IsLeadByte(unsigned char b) {
    return b >= 0x81 && b <= 0xFE;
}

bool IsAsciiLetterOrDigit(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

char AsciiUpper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

TButton::TButton(TComponent* owner) : TWinControl(owner) {}

TButton::~TButton() = default;

CaptionParts SplitCaption(const AnsiString& caption) {
    CaptionParts parts;
    AnsiString* part = &parts.before;
    bool marked = false;
    for (size_t i = 0; i < caption.size();) {
        // A whole character: a double-byte one is its lead and its trail byte.
        const size_t length =
            IsLeadByte(static_cast<unsigned char>(caption[i])) && i + 1 < caption.size() ? 2 : 1;
        if (length == 1 && caption[i] == '&') {
            if (i + 1 >= caption.size()) break;  // a trailing mark marks nothing
            if (caption[i + 1] == '&') {
                *part += '&';
                i += 2;
                continue;
            }
            ++i;
            if (marked) continue;  // only the first mark counts; a later one is dropped
            marked = true;
            const size_t keyLength =
                IsLeadByte(static_cast<unsigned char>(caption[i])) && i + 1 < caption.size() ? 2
                                                                                             : 1;
            parts.key = caption.substr(i, keyLength);
            i += keyLength;
            part = &parts.after;
            continue;
        }
        *part += caption.substr(i, length);
        i += length;
    }
    return parts;
}

char TButton::Accelerator() const {
    const AnsiString key = SplitCaption(Caption()).key;
    return key.size() == 1 && IsAsciiLetterOrDigit(key[0]) ? AsciiUpper(key[0]) : 0;
}

AnsiString TButton::DisplayCaption() const {
    const CaptionParts parts = SplitCaption(Caption());
    return parts.before + parts.key + parts.after;
}

void TButton::Describe(ControlPicture& picture) {
    TWinControl::Describe(picture);
    picture.kind = ControlKind::Button;
    picture.caption = SplitCaption(Caption());
}

void TButton::Click() {
    if (!EffectivelyEnabled()) return;
    TControl::Click();
}

bool TButton::DefaultKeyDown(uint16_t key, TShiftState shift) {
    if ((key != VK_RETURN && key != VK_SPACE) || (shift & (ssAlt | ssCtrl))) return false;
    Click();
    return true;
}

}  // namespace plat
