// The kinship rule for 长, 重 and 曾: the part of the compound that follows them decides,
// whatever else follows that part (外, 女, 儿, 子, 媳, 婿 ...).
#include "kestrum/codes/KinshipReadings.h"

#include <span>

namespace kestrum {

namespace {

// The characters a kinship term ends in: the relatives themselves, and 辈 (generation), 房
// (branch of a family) and 亲 (kin), which 长 also makes "eldest".
constexpr std::u32string_view kParts =
    U"父母子女儿男孙祖兄弟姐妹哥嫂媳婿夫妻侄甥叔伯姑姨舅婶公婆爷奶房辈亲";
// What may stand between 长 and such a part: 长外孙, 长表兄, 长堂姐, 长内侄, 长曾孙.
constexpr std::u32string_view kModifiers = U"外内表堂曾重";

// The parts that 曾 makes "great-": the terms of the second generation up or down (祖, 孙, and
// the everyday 爷, 奶, 外公 and 外婆), and the collateral terms that grow by a generation with it
// (伯, 叔, 婶, 姑, 舅 and 姨 before 祖 or 父 and 母: 曾伯祖父, 曾叔母; 侄 and 甥 before 孙:
// 曾侄孙). The other parts of kParts are left out: no term puts "great-" before a parent, a
// child, a sibling or a spouse (曾祖父, not 曾父), and after 曾 as "once" some of them begin
// ordinary words (曾亲自, 曾公开, 曾女扮男装). 公 and 婆 are grandparents only after 外.
constexpr std::u32string_view kGreatParts[] = {U"祖", U"孙", U"爷", U"奶", U"外公", U"外婆", U"伯",
                                               U"叔", U"婶", U"姑", U"舅", U"姨",   U"侄",   U"甥"};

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

// The same where a head may be longer than one character, and so may begin with a modifier
// (外公 after 曾): a head is looked for before each modifier of the run is passed over.
bool StartsCompound(std::u32string_view text, size_t from, std::u32string_view modifiers,
                    std::span<const std::u32string_view> heads) {
    for (size_t i = from; i < text.size(); ++i) {
        for (const std::u32string_view head : heads) {
            if (text.substr(i).starts_with(head)) return true;
        }
        if (!IsIn(modifiers, text[i])) return false;
    }
    return false;
}

}  // namespace

char KinshipInitial(std::u32string_view text, size_t at) {
    switch (text[at]) {
        case U'长':  // zhang: 长女, 长孙媳, 长外孙女; not 长城, 长外套
            return StartsCompound(text, at + 1, kModifiers, kParts) ? 'Z' : 0;
        case U'重':  // chong: 重孙, 重外孙女, 重重孙; not 重要, 重外交
            return StartsCompound(text, at + 1, U"外重", U"孙") ? 'C' : 0;
        case U'曾':  // zeng: 曾祖母, 曾外孙女, 曾伯祖父, 曾侄孙; not 曾经, 曾外出, 曾公开
            return StartsCompound(text, at + 1, U"外曾", kGreatParts) ? 'Z' : 0;
        default:
            return 0;
    }
}

}  // namespace kestrum
