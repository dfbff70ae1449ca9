// Reading the rime dictionaries and computing pinyin initials and wubi keys from them.
//
// A rime dictionary is a YAML header ended by a line "...", then one entry per line:
// text, a tab, its code, and optionally a tab and a weight (larger is more frequent).
// Pinyin codes are syllables separated by blanks; wubi codes are one to four keys.
//
// What is read is kept in compact sorted tables, and with a cache folder also in a file there
// (input-codes.bin): a header naming what the tables were made from, then the tables as they
// lie in memory. A host that starts again takes the tables from that file in well under a
// millisecond instead of reading some 3.5 MB of dictionaries, and only when it first needs a
// code: at its start it checks the file's header alone.
#include "kestrum/codes/InputCodes.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <fstream>
#include <optional>
#include <unordered_map>

#include "kestrum/codes/KinshipReadings.h"
#include "kestrum/system/Files.h"
#include "kestrum/system/Process.h"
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

// The tables as they are read, before they are made compact.
class TableBuilder {
  public:
    void ReadPinyin(const std::filesystem::path& file) {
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

    void ReadWubi(const std::filesystem::path& file) {
        ReadDictionary(file, "rime-data-wubi", [&](const Entry& entry) {
            std::u32string text = DecodeUtf8(entry.text);
            if (text.size() != 1 || !IsIdeograph(text[0])) return;
            for (char ch : entry.code) {
                if (ch < 'a' || ch > 'z') return;
            }
            // No character's code starts with z: the key looks up characters by their parts,
            // and the dictionary lists radicals under it (宀 zzpp beside its own pyyn).
            if (entry.code[0] == 'z') return;
            // The full code is the longest; short codes (one to three keys) may start with
            // another key than the full code does (我 is q, its full code trnt).
            FullCode& full = wubiChars_[text[0]];
            if (full.code.size() > entry.code.size()) return;
            if (full.code.size() == entry.code.size() && full.weight >= entry.weight) return;
            full = FullCode{std::string(entry.code), entry.weight};
        });
    }

    InputCodes::Tables Compact() const {
        InputCodes::Tables tables;
        std::unordered_map<char32_t, InputCodes::CharKeys> chars;
        for (const auto& [c, initial] : pinyinChars_) {
            chars[c].c = c;
            chars[c].pinyin = initial.key;
        }
        for (const auto& [c, full] : wubiChars_) {
            chars[c].c = c;
            chars[c].wubi = Upper(static_cast<char32_t>(full.code[0]));
        }
        tables.chars.reserve(chars.size());
        for (const auto& [c, keys] : chars) tables.chars.push_back(keys);
        std::sort(tables.chars.begin(), tables.chars.end(),
                  [](const auto& a, const auto& b) { return a.c < b.c; });

        std::vector<const std::pair<const std::u32string, Phrase>*> sorted;
        sorted.reserve(phrases_.size());
        for (const auto& phrase : phrases_) sorted.push_back(&phrase);
        std::sort(sorted.begin(), sorted.end(),
                  [](auto* a, auto* b) { return a->first < b->first; });
        tables.phrases.reserve(sorted.size());
        for (const auto* phrase : sorted) {
            InputCodes::PhraseSlice slice;
            slice.text = static_cast<uint32_t>(tables.phraseText.size());
            slice.textLength = static_cast<uint32_t>(phrase->first.size());
            slice.initials = static_cast<uint32_t>(tables.phraseInitials.size());
            slice.initialsLength = static_cast<uint32_t>(phrase->second.initials.size());
            tables.phraseText += phrase->first;
            tables.phraseInitials += phrase->second.initials;
            tables.phrases.push_back(slice);
            tables.longestPhrase = std::max<uint64_t>(tables.longestPhrase, phrase->first.size());
        }
        return tables;
    }

  private:
    struct Initial {
        char key = 0;
        int64_t weight = 0;
    };
    struct Phrase {
        std::string initials;
        int64_t weight = 0;
    };
    struct FullCode {
        std::string code;
        int64_t weight = 0;
    };

    void AddPhrase(std::u32string text, std::string initials, int64_t weight) {
        auto [it, added] = phrases_.try_emplace(std::move(text));
        Phrase& phrase = it->second;
        if (!added && phrase.weight >= weight) return;
        phrase.initials = std::move(initials);
        phrase.weight = weight;
    }

    std::unordered_map<char32_t, Initial> pinyinChars_;
    std::unordered_map<std::u32string, Phrase> phrases_;
    std::unordered_map<char32_t, FullCode> wubiChars_;
};

// ---- The cache file

constexpr char kCacheMagic[8] = {'K', 'C', 'O', 'D', 'E', 'S', '\0', '2'};
constexpr const char* kCacheName = "input-codes.bin";

struct CacheHeader {
    char magic[8];
    uint64_t source;  // Fingerprint of what the tables were made from
    uint64_t chars, phrases, textChars, initialsBytes, longestPhrase;
    uint64_t checksum;  // of everything after the header
};

uint64_t Mix(uint64_t hash, const void* data, size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    // Four words at a time in lanes of their own, so that the multiplications do not wait
    // for one another; the lanes are folded into the hash at the end.
    uint64_t lanes[4] = {hash, hash ^ 0x9E3779B97F4A7C15ULL, hash + 0x632BE59BD9B4E019ULL, ~hash};
    size_t i = 0;
    for (; i + 32 <= size; i += 32) {
        for (int lane = 0; lane < 4; ++lane) {
            uint64_t word;
            std::memcpy(&word, bytes + i + 8 * lane, 8);
            lanes[lane] = (lanes[lane] ^ word) * 0x100000001B3ULL;
            lanes[lane] ^= lanes[lane] >> 29;
        }
    }
    for (const uint64_t lane : lanes) hash = (hash ^ lane) * 0x100000001B3ULL;
    for (; i < size; ++i) hash = (hash ^ bytes[i]) * 0x100000001B3ULL;
    return hash;
}

// What the tables would be made from: the dictionaries as the file system describes them (the
// kinship rule is applied to what the tables answer, so it is not part of them). False when a
// dictionary cannot be looked at (reading it will say why).
bool Fingerprint(const std::filesystem::path& pinyin, const std::filesystem::path& wubi,
                 uint64_t* out) {
    uint64_t hash = Mix(0xCBF29CE484222325ULL, kCacheMagic, sizeof kCacheMagic);
    for (const std::filesystem::path& file : {pinyin, wubi}) {
        std::error_code error;
        const std::filesystem::path absolute = std::filesystem::absolute(file, error);
        const uintmax_t size = std::filesystem::file_size(file, error);
        if (error) return false;
        const auto modified = std::filesystem::last_write_time(file, error);
        if (error) return false;
        const std::string name = absolute.string();
        const int64_t stamp = modified.time_since_epoch().count();
        hash = Mix(hash, name.data(), name.size() + 1);
        hash = Mix(hash, &size, sizeof size);
        hash = Mix(hash, &stamp, sizeof stamp);
    }
    *out = hash;
    return true;
}

uint64_t Checksum(const InputCodes::Tables& t) {
    uint64_t hash = 0x84222325CBF29CE4ULL;
    hash = Mix(hash, t.chars.data(), t.chars.size() * sizeof t.chars[0]);
    hash = Mix(hash, t.phrases.data(), t.phrases.size() * sizeof t.phrases[0]);
    hash = Mix(hash, t.phraseText.data(), t.phraseText.size() * sizeof(char32_t));
    return Mix(hash, t.phraseInitials.data(), t.phraseInitials.size());
}

template <class T>
bool ReadArray(std::ifstream& in, T* data, uint64_t count) {
    in.read(reinterpret_cast<char*>(data), static_cast<std::streamsize>(count * sizeof(T)));
    return static_cast<bool>(in);
}

// Whether every slice lies in its pools. (The checksum has shown that the tables are the ones
// written, sorted as the lookups expect; this keeps a file made to match it from leading a
// lookup outside the tables.)
bool Sound(const InputCodes::Tables& t) {
    for (const InputCodes::PhraseSlice& slice : t.phrases) {
        if (slice.text + uint64_t{slice.textLength} > t.phraseText.size()) return false;
        if (slice.initials + uint64_t{slice.initialsLength} > t.phraseInitials.size()) return false;
        if (slice.initialsLength != slice.textLength) return false;
        if (slice.textLength > t.longestPhrase) return false;
    }
    return true;
}

// The header of the cache file when it was made from the same source and its counts fit the
// file's size; nothing otherwise.
std::optional<CacheHeader> ReadHeader(std::ifstream& in, const std::filesystem::path& file,
                                      uint64_t source) {
    CacheHeader header{};
    if (!in.read(reinterpret_cast<char*>(&header), sizeof header)) return std::nullopt;
    if (std::memcmp(header.magic, kCacheMagic, sizeof kCacheMagic) != 0 ||
        header.source != source) {
        return std::nullopt;
    }
    std::error_code error;
    const uintmax_t size = std::filesystem::file_size(file, error);
    // The counts are checked against the file's size before anything is allocated for them.
    const uint64_t expected = sizeof header + header.chars * sizeof(InputCodes::CharKeys) +
                              header.phrases * sizeof(InputCodes::PhraseSlice) +
                              header.textChars * sizeof(char32_t) + header.initialsBytes;
    const uint64_t limit = uint64_t{1} << 30;
    if (error || header.chars > limit || header.phrases > limit || header.textChars > limit ||
        header.initialsBytes > limit || size != expected ||
        header.longestPhrase > header.textChars) {
        return std::nullopt;
    }
    return header;
}

bool CacheHeaderMatches(const std::filesystem::path& file, uint64_t source) {
    std::ifstream in(file, std::ios::binary);
    return ReadHeader(in, file, source).has_value();
}

// The tables of the cache file when it was made from the same source; nothing otherwise.
std::optional<InputCodes::Tables> ReadCache(const std::filesystem::path& file, uint64_t source) {
    std::ifstream in(file, std::ios::binary);
    const std::optional<CacheHeader> read = ReadHeader(in, file, source);
    if (!read) return std::nullopt;
    const CacheHeader& header = *read;
    InputCodes::Tables t;
    t.chars.resize(header.chars);
    t.phrases.resize(header.phrases);
    t.phraseText.resize(header.textChars);
    t.phraseInitials.resize(header.initialsBytes);
    t.longestPhrase = header.longestPhrase;
    if (!ReadArray(in, t.chars.data(), header.chars) ||
        !ReadArray(in, t.phrases.data(), header.phrases) ||
        !ReadArray(in, t.phraseText.data(), header.textChars) ||
        !ReadArray(in, t.phraseInitials.data(), header.initialsBytes)) {
        return std::nullopt;
    }
    if (Checksum(t) != header.checksum || !Sound(t)) return std::nullopt;
    return t;
}

// Writes the cache file whole under a name of its own, then puts it in place, so that a host
// starting meanwhile sees the old file or the new one. A failure only costs the next start
// the reading of the dictionaries.
void WriteCache(const std::filesystem::path& folder, uint64_t source, const InputCodes::Tables& t) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    const std::filesystem::path file = folder / kCacheName;
    const std::filesystem::path temporary =
        folder / (std::string(kCacheName) + ".new-" + std::to_string(system::ProcessId()));
    CacheHeader header{};
    std::memcpy(header.magic, kCacheMagic, sizeof kCacheMagic);
    header.source = source;
    header.chars = t.chars.size();
    header.phrases = t.phrases.size();
    header.textChars = t.phraseText.size();
    header.initialsBytes = t.phraseInitials.size();
    header.longestPhrase = t.longestPhrase;
    header.checksum = Checksum(t);
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(&header), sizeof header);
        out.write(reinterpret_cast<const char*>(t.chars.data()),
                  static_cast<std::streamsize>(t.chars.size() * sizeof t.chars[0]));
        out.write(reinterpret_cast<const char*>(t.phrases.data()),
                  static_cast<std::streamsize>(t.phrases.size() * sizeof t.phrases[0]));
        out.write(reinterpret_cast<const char*>(t.phraseText.data()),
                  static_cast<std::streamsize>(t.phraseText.size() * sizeof(char32_t)));
        out.write(t.phraseInitials.data(), static_cast<std::streamsize>(t.phraseInitials.size()));
        out.close();
        if (!out) {
            std::filesystem::remove(temporary, error);
            return;
        }
    }
    system::PutFileInPlace(temporary, file, error);
    if (error) std::filesystem::remove(temporary, error);
}

// The tables from the cache file when it is current, from the dictionaries otherwise (and
// then kept in the cache file).
InputCodes::Tables ReadTables(const std::filesystem::path& pinyinDictionary,
                              const std::filesystem::path& wubiDictionary,
                              const std::filesystem::path& cacheFolder) {
    uint64_t source = 0;
    const bool cache =
        !cacheFolder.empty() && Fingerprint(pinyinDictionary, wubiDictionary, &source);
    if (cache) {
        if (std::optional<InputCodes::Tables> cached =
                ReadCache(cacheFolder / kCacheName, source)) {
            return std::move(*cached);
        }
    }
    TableBuilder builder;
    builder.ReadPinyin(pinyinDictionary);
    builder.ReadWubi(wubiDictionary);
    InputCodes::Tables tables = builder.Compact();
    if (cache) WriteCache(cacheFolder, source, tables);
    return tables;
}

}  // namespace

std::shared_ptr<const InputCodes> InputCodes::Load(const std::filesystem::path& pinyinDictionary,
                                                   const std::filesystem::path& wubiDictionary,
                                                   const std::filesystem::path& cacheFolder) {
    uint64_t source = 0;
    if (!cacheFolder.empty() && Fingerprint(pinyinDictionary, wubiDictionary, &source) &&
        CacheHeaderMatches(cacheFolder / kCacheName, source)) {
        return std::shared_ptr<const InputCodes>(
            new InputCodes(Sources{pinyinDictionary, wubiDictionary, cacheFolder}, source));
    }
    return std::shared_ptr<const InputCodes>(
        new InputCodes(ReadTables(pinyinDictionary, wubiDictionary, cacheFolder)));
}

void InputCodes::Ready() const {
    if (!deferred_) return;
    // A call that throws leaves the flag unset: the next lookup tries again.
    ready_.Run([this] {
        if (std::optional<Tables> cached =
                ReadCache(sources_.cacheFolder / kCacheName, fingerprint_)) {
            tables_ = std::move(*cached);
            return;
        }
        // The file changed or is damaged after all: as a load without it would.
        tables_ = ReadTables(sources_.pinyin, sources_.wubi, sources_.cacheFolder);
    });
}

const InputCodes::CharKeys* InputCodes::FindChar(char32_t c) const {
    const auto it =
        std::lower_bound(tables_.chars.begin(), tables_.chars.end(), c,
                         [](const CharKeys& keys, char32_t value) { return keys.c < value; });
    return it != tables_.chars.end() && it->c == c ? &*it : nullptr;
}

const InputCodes::PhraseSlice* InputCodes::FindPhrase(std::u32string_view text) const {
    const auto textOf = [this](const PhraseSlice& slice) {
        return std::u32string_view(tables_.phraseText.data() + slice.text, slice.textLength);
    };
    const auto it = std::lower_bound(
        tables_.phrases.begin(), tables_.phrases.end(), text,
        [&](const PhraseSlice& slice, std::u32string_view value) { return textOf(slice) < value; });
    return it != tables_.phrases.end() && textOf(*it) == text ? &*it : nullptr;
}

std::string InputCodes::Pinyin(std::string_view utf8) const {
    const std::u32string text = CheckedDecode(utf8);
    Ready();
    const std::u32string_view view(text);
    std::string out;
    for (size_t i = 0; i < text.size();) {
        const char32_t c = text[i];
        if (IsAsciiAlnum(c)) {
            out.push_back(Upper(c));
            ++i;
            continue;
        }
        const CharKeys* keys = IsIdeograph(c) ? FindChar(c) : nullptr;
        if (!keys || keys->pinyin == 0) {
            ++i;
            continue;
        }
        size_t matched = 0;
        for (size_t length = std::min<size_t>(tables_.longestPhrase, text.size() - i); length >= 2;
             --length) {
            const PhraseSlice* phrase = FindPhrase(view.substr(i, length));
            if (!phrase) continue;
            // The initials match the characters one to one (ReadPinyin keeps no others).
            const char* initials = tables_.phraseInitials.data() + phrase->initials;
            for (size_t k = 0; k < length; ++k) out.push_back(InitialAt(text, i + k, initials[k]));
            matched = length;
            break;
        }
        if (matched > 0) {
            i += matched;
            continue;
        }
        out.push_back(InitialAt(text, i, keys->pinyin));
        ++i;
    }
    return out;
}

std::string InputCodes::Wubi(std::string_view utf8) const {
    const std::u32string text = CheckedDecode(utf8);
    Ready();
    std::string out;
    for (const char32_t c : text) {
        if (IsAsciiAlnum(c)) {
            out.push_back(Upper(c));
            continue;
        }
        if (!IsIdeograph(c)) continue;
        const CharKeys* keys = FindChar(c);
        if (keys && keys->wubi != 0) out.push_back(keys->wubi);
    }
    return out;
}

}  // namespace kestrum
