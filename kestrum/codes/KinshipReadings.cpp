// Readings of kinship words that the pinyin dictionary lacks. Without them the characters'
// most frequent readings would be taken: 长 chang, 曾 ceng, 重 zhong. A longer word is
// matched first, so 曾祖 also covers 曾祖母 and 曾孙 covers 曾孙女.
#include "kestrum/codes/InputCodes.h"

namespace kestrum {

namespace {
constexpr PhraseReading kReadings[] = {
    // 长 zhang: the eldest.
    {U"长女", "zhang nv"},
    {U"长兄", "zhang xiong"},
    {U"长姐", "zhang jie"},
    {U"长嫂", "zhang sao"},
    {U"长媳", "zhang xi"},
    {U"长房", "zhang fang"},
    // 曾 zeng: great- (grandchildren and grandparents).
    {U"曾孙", "zeng sun"},
    {U"曾祖", "zeng zu"},
    {U"曾祖父", "zeng zu fu"},
    {U"曾外孙", "zeng wai sun"},
    {U"曾外祖", "zeng wai zu"},
    // 重 chong: great-grandchildren, colloquially.
    {U"重孙", "chong sun"},
    {U"重外孙", "chong wai sun"},
};
}  // namespace

std::span<const PhraseReading> KinshipReadings() {
    return kReadings;
}

}  // namespace kestrum
