// The input codes' cache file: tables taken from it answer as the dictionaries read afresh,
// a changed dictionary is read again, and a damaged or unwritable cache is never an error.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "kestrum/database/RelationTable.h"
#include "kestrum/settings/Settings.h"
#include "tests/kestrum/TestSupport.h"

namespace kestrum {
namespace {

std::string ReadAll(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteAll(const std::filesystem::path& file, const std::string& content) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << content;
}

// Every 40th entry's text of a dictionary: words of every length and single characters.
std::vector<std::string> SampleTexts(const std::filesystem::path& dictionary) {
    std::ifstream in(dictionary);
    std::vector<std::string> texts;
    bool body = false;
    size_t line = 0;
    for (std::string text; std::getline(in, text);) {
        if (!body) {
            body = text == "...";
            continue;
        }
        if (text.empty() || text[0] == '#' || ++line % 40 != 0) continue;
        texts.push_back(text.substr(0, text.find('\t')));
    }
    return texts;
}

TEST(InputCodesCache, TablesFromTheCacheAnswerAsTheDictionariesReadAfresh) {
    const Settings defaults = DefaultSettings(HostPaths::FromEnvironment());
    test::TempDir dir;
    const auto fresh = InputCodes::Load(defaults.pinyinDictionary, defaults.wubiDictionary);
    InputCodes::Load(defaults.pinyinDictionary, defaults.wubiDictionary, dir / "cache");
    ASSERT_TRUE(std::filesystem::exists(dir / "cache" / "input-codes.bin"));
    const auto cached =
        InputCodes::Load(defaults.pinyinDictionary, defaults.wubiDictionary, dir / "cache");

    std::vector<std::string> texts = SampleTexts(defaults.pinyinDictionary);
    const std::vector<std::string> wubi = SampleTexts(defaults.wubiDictionary);
    texts.insert(texts.end(), wubi.begin(), wubi.end());
    for (const StandardRelation& relation : StandardRelations()) texts.emplace_back(relation.name);
    texts.emplace_back("长女A1、曾孙女x");  // kinship readings, letters, digits and punctuation
    ASSERT_GT(texts.size(), 1000u);
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        EXPECT_EQ(cached->Pinyin(text), fresh->Pinyin(text));
        EXPECT_EQ(cached->Wubi(text), fresh->Wubi(text));
    }
    EXPECT_EQ(cached->Pinyin("长女"), "ZN");
}

// Two small dictionaries in a folder of their own.
class SmallDictionaries : public ::testing::Test {
  protected:
    void SetUp() override {
        WritePinyin("ni");
        WriteAll(wubi_, "---\nname: wubi86\n...\n你\twqiy\t1\n好\tvbg\t1\n");
    }
    void WritePinyin(const std::string& reading) {
        WriteAll(pinyin_, "---\nname: pinyin\n...\n你\t" + reading + "\t1\n好\thao\t1\n");
    }
    std::shared_ptr<const InputCodes> Load() const {
        return InputCodes::Load(pinyin_, wubi_, cache_);
    }

    test::TempDir dir_;
    std::filesystem::path pinyin_ = dir_ / "pinyin.dict.yaml";
    std::filesystem::path wubi_ = dir_ / "wubi.dict.yaml";
    std::filesystem::path cache_ = dir_ / "cache";
};

TEST_F(SmallDictionaries, AChangedDictionaryIsReadAgain) {
    EXPECT_EQ(Load()->Pinyin("你好"), "NH");
    WritePinyin("mi");  // the same size: only the modification time tells
    std::filesystem::last_write_time(
        pinyin_, std::filesystem::last_write_time(pinyin_) + std::chrono::seconds(5));
    EXPECT_EQ(Load()->Pinyin("你好"), "MH");
    WritePinyin("zhi");
    EXPECT_EQ(Load()->Pinyin("你好"), "ZH");
}

// What the cache is keyed by: a dictionary rewritten with its size and time kept is taken
// as the same dictionary, so the answer shows that the tables came from the cache.
TEST_F(SmallDictionaries, AnUnchangedDictionaryIsNotReadAgain) {
    EXPECT_EQ(Load()->Pinyin("你好"), "NH");
    const auto modified = std::filesystem::last_write_time(pinyin_);
    WritePinyin("mi");
    std::filesystem::last_write_time(pinyin_, modified);
    EXPECT_EQ(Load()->Pinyin("你好"), "NH");
    EXPECT_EQ(InputCodes::Load(pinyin_, wubi_)->Pinyin("你好"), "MH");
}

TEST_F(SmallDictionaries, ADamagedCacheIsIgnoredAndMadeAgain) {
    Load();
    const std::filesystem::path file = cache_ / "input-codes.bin";
    const std::string good = ReadAll(file);
    ASSERT_GT(good.size(), 64u);
    std::string flipped = good;
    flipped[good.size() - 3] ^= 0x20;
    std::string counts = good;
    counts[16] ^= 0x01;  // the number of characters
    const struct {
        const char* name;
        std::string content;
    } damaged[] = {
        {"empty", ""},
        {"the header alone", good.substr(0, 64)},
        {"cut short", good.substr(0, good.size() - 1)},
        {"a byte too many", good + "x"},
        {"a byte changed", flipped},
        {"a count changed", counts},
        {"not a cache file", std::string(good.size(), 'k')},
    };
    for (const auto& d : damaged) {
        SCOPED_TRACE(d.name);
        WriteAll(file, d.content);
        const auto codes = Load();
        EXPECT_EQ(codes->Pinyin("你好"), "NH");
        EXPECT_EQ(codes->Wubi("你好"), "WV");
        EXPECT_EQ(ReadAll(file), good);
    }
}

// A load over a current cache file reads the tables from it with the first lookup: a file
// damaged by then is passed over for the dictionaries, and one that is missing as well is
// the first lookup's error, each time it is tried.
TEST_F(SmallDictionaries, ACacheDamagedBeforeTheFirstLookupIsIgnoredAndMadeAgain) {
    Load();
    const std::filesystem::path file = cache_ / "input-codes.bin";
    const std::string good = ReadAll(file);
    std::string flipped = good;
    flipped[good.size() - 3] ^= 0x20;

    auto codes = Load();
    WriteAll(file, flipped);
    EXPECT_EQ(codes->Pinyin("你好"), "NH");
    EXPECT_EQ(codes->Wubi("你好"), "WV");
    EXPECT_EQ(ReadAll(file), good);

    codes = Load();
    WriteAll(file, flipped);
    std::filesystem::remove(wubi_);
    EXPECT_THROW(codes->Wubi("你好"), InputCodesError);
    EXPECT_THROW(codes->Pinyin("你好"), InputCodesError);
}

// The deferred read is done once, by the first lookup it succeeds for: lookups that failed
// leave it to be tried again (a one-time set-up whose failure blocked every later caller
// would leave the host without codes until it restarts).
TEST_F(SmallDictionaries, AFailedFirstLookupIsTriedAgainUntilItSucceeds) {
    Load();
    const std::filesystem::path file = cache_ / "input-codes.bin";
    const auto codes = Load();
    std::filesystem::remove(file);
    const std::string wubi = ReadAll(wubi_);
    std::filesystem::remove(wubi_);
    EXPECT_THROW(codes->Pinyin("你好"), InputCodesError);
    EXPECT_THROW(codes->Wubi("你好"), InputCodesError);

    WriteAll(wubi_, wubi);
    EXPECT_EQ(codes->Wubi("你好"), "WV");
    // Read once: the dictionaries gone now change nothing.
    std::filesystem::remove(wubi_);
    std::filesystem::remove(pinyin_);
    EXPECT_EQ(codes->Pinyin("你好"), "NH");
    EXPECT_TRUE(std::filesystem::exists(file));
}

TEST_F(SmallDictionaries, ACacheThatCannotBeWrittenIsNoError) {
    WriteAll(cache_, "a file where the folder would be");
    EXPECT_EQ(Load()->Wubi("你好"), "WV");
    EXPECT_FALSE(std::filesystem::exists(dir_ / "input-codes.bin"));
    std::filesystem::remove(wubi_);
    EXPECT_THROW(InputCodes::Load(pinyin_, wubi_, dir_ / "other-cache"), InputCodesError);
}

}  // namespace
}  // namespace kestrum
