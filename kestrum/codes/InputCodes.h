// Pinyin initials and wubi-86 keys of names, computed from the dictionaries of Debian's
// rime-data-pinyin-simp and rime-data-wubi packages (FuncStorage's getpym and getwbm).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "kestrum/system/RetriedOnce.h"

namespace kestrum {

// A dictionary that is missing or malformed; the message names the file and the package.
class InputCodesError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
    ~InputCodesError() override;
};

class InputCodes {
  public:
    // Reads both dictionaries. Raises InputCodesError naming the file (and the package that
    // provides it) when one cannot be read or holds no entries.
    //
    // With a cache folder, the tables read are kept there in a compact file, and a later load
    // whose dictionaries are the same (path, size, modification time) takes them from that
    // file instead of reading the dictionaries again. A cache file that
    // is stale, damaged or cannot be written is never an error: the dictionaries are read.
    //
    // A load that finds a cache file made from the same dictionaries only checks its header:
    // the tables are read from it with the first Pinyin or Wubi, so that a host starts without
    // them. Should the file then prove damaged, that first call reads the dictionaries (and
    // raises InputCodesError if it cannot).
    static std::shared_ptr<const InputCodes> Load(const std::filesystem::path& pinyinDictionary,
                                                  const std::filesystem::path& wubiDictionary,
                                                  const std::filesystem::path& cacheFolder = {});

    // Upper-case pinyin initials, one per Chinese character: the dictionary's words are
    // matched first, longest first, then a character takes its most frequent reading; in a
    // kinship compound 长, 重 and 曾 read as the kinship rule says (KinshipReadings.h). ASCII
    // letters and digits are kept, upper-cased; every other character is skipped. Text is UTF-8;
    // invalid UTF-8 raises std::invalid_argument.
    std::string Pinyin(std::string_view utf8) const;

    // Upper-case wubi-86 first keys, one per Chinese character, each taken from the
    // character's full code. ASCII letters and digits as for Pinyin.
    std::string Wubi(std::string_view utf8) const;

    InputCodes(const InputCodes&) = delete;
    InputCodes& operator=(const InputCodes&) = delete;
    ~InputCodes();

    // ---- The tables in their compact form, as the cache file holds them

    // The tables in their compact form, sorted for binary search: a character's two keys (0
    // where it has none), and each phrase as a slice of one text pool with its initials as a
    // slice of another.
    struct CharKeys {
        char32_t c = 0;
        char pinyin = 0;  // upper case
        char wubi = 0;    // upper case
        uint16_t unused = 0;
    };
    struct PhraseSlice {
        uint32_t text = 0;      // offset in phraseText
        uint32_t initials = 0;  // offset in phraseInitials
        uint32_t textLength = 0;
        uint32_t initialsLength = 0;  // one initial per character
    };
    struct Tables {
        std::vector<CharKeys> chars;
        std::vector<PhraseSlice> phrases;
        std::u32string phraseText;
        std::string phraseInitials;
        uint64_t longestPhrase = 0;
    };

  private:
    // What the tables are made from.
    struct Sources {
        std::filesystem::path pinyin, wubi, cacheFolder;
    };
    // Tables read now, or tables that the first lookup reads from the cache.
    explicit InputCodes(Tables tables) : tables_(std::move(tables)) {}
    InputCodes(Sources deferred, uint64_t fingerprint)
        : deferred_(true), sources_(std::move(deferred)), fingerprint_(fingerprint) {}
    // Reads deferred tables once, before the first lookup; any thread.
    void Ready() const;
    const CharKeys* FindChar(char32_t c) const;
    const PhraseSlice* FindPhrase(std::u32string_view text) const;

    const bool deferred_ = false;
    Sources sources_;
    uint64_t fingerprint_ = 0;
    mutable RetriedOnce ready_;
    mutable Tables tables_;
};

}  // namespace kestrum
