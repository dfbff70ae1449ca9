// Reading the rime dictionaries and computing pinyin initials and wubi keys from them.
//
// A rime dictionary is a YAML header ended by a line "...", then one entry per line:
// text, a tab, its code, and optionally a tab and a weight (larger is more frequent).
// Pinyin codes are syllables separated by blanks; wubi codes are one to four keys.
#include "kestrum/codes/InputCodes.h"

#include <charconv>
#include <fstream>

#include "kestrum/codes/KinshipReadings.h"
#include "platform/text/CodePage.h"

namespace kestrum {

InputCodesError::~InputCodesError() = default;
InputCodes::~InputCodes() = default;

namespace {

// Decodes well-formed UTF-8 (the caller has checked it).
std::u32string DecodeUtf8(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t c = length == 1 ? lead : lead & (0x7F >> length);
        for (int k = 1; k < length; ++k)
            c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        out.push_back(c);
        i += length;
    }
    return out;
}

std::u32string CheckedDecode(std::string_view utf8) {
    if (!plat::IsValidUtf8(utf8)) throw std::invalid_argument("text is not valid UTF-8");
    return DecodeUtf8(utf8);
}

// The CJK unified and compatibility ideographs: the characters that have codes. Punctuation
// such as 、 has wubi codes too (on the z key), but it is skipped like a blank.
bool IsIdeograph(char32_t c) {
    return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x20000 && c <= 0x3134F);
}

bool IsAsciiAlnum(char32_t c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The initial of text[at]: the kinship rule's where it fixes one, the dictionary's otherwise.
char InitialAt(std::u32string_view text, size_t at, char ordinary) {
    const char kinship = KinshipInitial(text, at);
    return kinship != 0 ? kinship : ordinary;
}

char Upper(char32_t c) {
    return static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
}

// Upper-case first letters of blank-separated syllables; empty when a syllable does not
// start with a letter.
std::string Initials(std::string_view syllables, size_t* count) {
    std::string out;
    *count = 0;
    bool atStart = true;
    for (char ch : syllables) {
        if (ch == ' ') {
            atStart = true;
            continue;
        }
        if (!atStart) continue;
        atStart = false;
        ++*count;
        if (ch < 'a' || ch > 'z') return {};
        out.push_back(Upper(static_cast<char32_t>(ch)));
    }
    return out;
}

struct Entry {
    std::string_view text;
    std::string_view code;
    int64_t weight = 0;
};

// Reads a dictionary's entries, calling add for each. Raises InputCodesError naming the
// file and its package when the file cannot be read, has no "..." line or no entries.
template <class Add>
void ReadDictionary(const std::filesystem::path& file, const char* package, Add add) {
    const auto fail = [&](const std::string& why) {
        throw InputCodesError("cannot use the dictionary " + file.string() + ": " + why +
                              " (it comes with the Debian package " + package +
                              "; install it, or name another file in the settings)");
    };
    std::ifstream in(file, std::ios::binary);
    if (!in) fail("it cannot be opened");
    std::string line;
    bool inBody = false;
    size_t entries = 0;
    size_t lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!inBody) {
            inBody = line == "...";
            continue;
        }
        if (line.empty() || line[0] == '#') continue;
        if (!plat::IsValidUtf8(line)) fail("line " + std::to_string(lineNo) + " is not UTF-8");
        const size_t tab1 = line.find('\t');
        if (tab1 == std::string::npos || tab1 == 0) continue;
        const size_t tab2 = line.find('\t', tab1 + 1);
        Entry entry;
        entry.text = std::string_view(line).substr(0, tab1);
        entry.code = std::string_view(line).substr(
            tab1 + 1, tab2 == std::string::npos ? std::string::npos : tab2 - tab1 - 1);
        if (entry.code.empty()) continue;
        if (tab2 != std::string::npos) {
            const size_t tab3 = line.find('\t', tab2 + 1);
            std::string_view weight = std::string_view(line).substr(
                tab2 + 1, tab3 == std::string::npos ? std::string::npos : tab3 - tab2 - 1);
            // A weight that is not a whole number (rime also knows percentages) counts 0.
            std::from_chars(weight.data(), weight.data() + weight.size(), entry.weight);
        }
        add(entry);
        ++entries;
    }
    if (in.bad()) fail("it cannot be read");
    if (!inBody) fail("it has no line \"...\" ending its header");
    if (entries == 0) fail("it holds no entries");
}

}  // namespace

std::shared_ptr<const InputCodes> InputCodes::Load(const std::filesystem::path& pinyinDictionary,
                                                   const std::filesystem::path& wubiDictionary) {
    std::shared_ptr<InputCodes> codes(new InputCodes());
    codes->ReadPinyin(pinyinDictionary);
    codes->ReadWubi(wubiDictionary);
    return codes;
}

void InputCodes::AddPhrase(std::u32string text, std::string initials, int64_t weight) {
    longestPhrase_ = std::max(longestPhrase_, text.size());
    auto [it, added] = pinyinPhrases_.try_emplace(std::move(text));
    Phrase& phrase = it->second;
    if (!added && phrase.weight >= weight) return;
    phrase.initials = std::move(initials);
    phrase.weight = weight;
}

void InputCodes::ReadPinyin(const std::filesystem::path& file) {
    ReadDictionary(file, "rime-data-pinyin-simp", [&](const Entry& entry) {
        std::u32string text = DecodeUtf8(entry.text);
        size_t syllables = 0;
        std::string initials = Initials(entry.code, &syllables);
        // Entries whose syllables do not match their characters one to one are unusable.
        if (initials.empty() || syllables != text.size()) return;
        if (text.size() > 1) {
            AddPhrase(std::move(text), std::move(initials), entry.weight);
            return;
        }
        Initial& initial = pinyinChars_[text[0]];
        if (initial.key != 0 && initial.weight >= entry.weight) return;
        initial = Initial{initials[0], entry.weight};
    });
}

void InputCodes::ReadWubi(const std::filesystem::path& file) {
    ReadDictionary(file, "rime-data-wubi", [&](const Entry& entry) {
        std::u32string text = DecodeUtf8(entry.text);
        if (text.size() != 1 || !IsIdeograph(text[0])) return;
        for (char ch : entry.code) {
            if (ch < 'a' || ch > 'z') return;
        }
        // No character's code starts with z: the key looks up characters by their parts, and
        // the dictionary lists radicals under it (宀 zzpp beside its own pyyn).
        if (entry.code[0] == 'z') return;
        // The full code is the longest; short codes (one to three keys) may start with
        // another key than the full code does (我 is q, its full code trnt).
        FullCode& full = wubiChars_[text[0]];
        if (full.code.size() > entry.code.size()) return;
        if (full.code.size() == entry.code.size() && full.weight >= entry.weight) return;
        full = FullCode{std::string(entry.code), entry.weight};
    });
}

std::string InputCodes::Pinyin(std::string_view utf8) const {
    const std::u32string text = CheckedDecode(utf8);
    std::string out;
    for (size_t i = 0; i < text.size();) {
        const char32_t c = text[i];
        if (IsAsciiAlnum(c)) {
            out.push_back(Upper(c));
            ++i;
            continue;
        }
        const auto initial = IsIdeograph(c) ? pinyinChars_.find(c) : pinyinChars_.end();
        if (initial == pinyinChars_.end()) {
            ++i;
            continue;
        }
        size_t matched = 0;
        for (size_t length = std::min(longestPhrase_, text.size() - i); length >= 2; --length) {
            const auto phrase = pinyinPhrases_.find(text.substr(i, length));
            if (phrase == pinyinPhrases_.end()) continue;
            // The initials match the characters one to one (ReadPinyin keeps no others).
            for (size_t k = 0; k < length; ++k)
                out.push_back(InitialAt(text, i + k, phrase->second.initials[k]));
            matched = length;
            break;
        }
        if (matched > 0) {
            i += matched;
            continue;
        }
        out.push_back(InitialAt(text, i, initial->second.key));
        ++i;
    }
    return out;
}

std::string InputCodes::Wubi(std::string_view utf8) const {
    const std::u32string text = CheckedDecode(utf8);
    std::string out;
    for (const char32_t c : text) {
        if (IsAsciiAlnum(c)) {
            out.push_back(Upper(c));
            continue;
        }
        if (!IsIdeograph(c)) continue;
        const auto full = wubiChars_.find(c);
        if (full != wubiChars_.end())
            out.push_back(Upper(static_cast<char32_t>(full->second.code[0])));
    }
    return out;
}

}  // namespace kestrum
