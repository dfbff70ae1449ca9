// Pinyin initials and wubi-86 keys of names, computed from the dictionaries of Debian's
// rime-data-pinyin-simp and rime-data-wubi packages (FuncStorage's getpym and getwbm).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>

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
    static std::shared_ptr<const InputCodes> Load(const std::filesystem::path& pinyinDictionary,
                                                  const std::filesystem::path& wubiDictionary);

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

  private:
    InputCodes() = default;
    void ReadPinyin(const std::filesystem::path& file);
    void ReadWubi(const std::filesystem::path& file);
    void AddPhrase(std::u32string text, std::string initials, int64_t weight);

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
    std::unordered_map<char32_t, Initial> pinyinChars_;
    std::unordered_map<std::u32string, Phrase> pinyinPhrases_;
    size_t longestPhrase_ = 0;
    std::unordered_map<char32_t, FullCode> wubiChars_;
};

}  // namespace kestrum
