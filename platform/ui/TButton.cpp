// The push button: its accelerator letter, marked with '&' in the caption, and its press.
// Captions are GB2312: a double-byte character is stepped over whole, and only an ASCII
// letter or digit after '&' is an accelerator.
#include "platform/ui/TButton.h"

namespace plat {

namespace {

bool IsLeadByte(unsigned char b) { return b >= 0x81 && b <= 0xFE; }

bool IsAsciiLetterOrDigit(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

TButton::TButton(TComponent* owner) : TWinControl(owner) {}

TButton::~TButton() = default;

char TButton::Accelerator() const {
    const AnsiString caption = Caption();
    for (size_t i = 0; i < caption.size(); ++i) {
        const char c = caption[i];
        if (IsLeadByte(static_cast<unsigned char>(c)) && i + 1 < caption.size()) {
            ++i;  // the trail byte of a double-byte character
            continue;
        }
        if (c != '&' || i + 1 >= caption.size()) continue;
        const char next = caption[i + 1];
        if (next == '&') {
            ++i;  // "&&" is a literal ampersand
            continue;
        }
        if (IsAsciiLetterOrDigit(next)) return AsciiUpper(next);
    }
    return 0;
}

AnsiString TButton::DisplayCaption() const {
    const AnsiString caption = Caption();
    AnsiString shown;
    for (size_t i = 0; i < caption.size(); ++i) {
        const char c = caption[i];
        if (IsLeadByte(static_cast<unsigned char>(c)) && i + 1 < caption.size()) {
            shown += c;
            shown += caption[++i];
            continue;
        }
        if (c == '&') {
            if (i + 1 < caption.size() && caption[i + 1] == '&') shown += caption[++i];
            continue;
        }
        shown += c;
    }
    return shown;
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
