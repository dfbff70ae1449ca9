// The kinship rule for 长, 重 and 曾: a character of the compound's parts decides, whatever
// else follows it (外, 女, 儿, 子, 媳, 婿 ...).
#include "kestrum/codes/KinshipReadings.h"

namespace kestrum {

namespace {

// The characters a kinship term ends in: the relatives themselves, and 辈 (generation), 房
// (branch of a family) and 亲 (kin), which 长 also makes "eldest".
constexpr std::u32string_view kParts =
    U"父母子女儿男孙祖兄弟姐妹哥嫂媳婿夫妻侄甥叔伯姑姨舅婶公婆爷奶房辈亲";
// What may stand between 长 and such a part: 长外孙, 长表兄, 长堂姐, 长内侄, 长曾孙.
constexpr std::u32string_view kModifiers = U"外内表堂曾重";

bool IsIn(std::u32string_view set, char32_t c) {
    return set.find(c) != std::u32string_view::npos;
}

// Whether the text from `from` on is a run of modifiers followed by one of the heads.
bool StartsCompound(std::u32string_view text, size_t from, std::u32string_view modifiers,
                    std::u32string_view heads) {
    size_t i = from;
    while (i < text.size() && IsIn(modifiers, text[i])) ++i;
    return i < text.size() && IsIn(heads, text[i]);
}

}  // namespace

char KinshipInitial(std::u32string_view text, size_t at) {
    switch (text[at]) {
        case U'长':  // zhang: 长女, 长孙媳, 长外孙女; not 长城, 长外套
            return StartsCompound(text, at + 1, kModifiers, kParts) ? 'Z' : 0;
        case U'重':  // chong: 重孙, 重外孙女, 重重孙; not 重要, 重外交
            return StartsCompound(text, at + 1, U"外重", U"孙") ? 'C' : 0;
        case U'曾':  // zeng: 曾祖母, 曾外祖父, 曾曾孙; not 曾经, 曾外
            return StartsCompound(text, at + 1, U"外曾", U"祖孙") ? 'Z' : 0;
        default:
            return 0;
    }
}

}  // namespace kestrum
