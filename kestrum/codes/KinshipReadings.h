// The readings that kinship terms give three polyphonic characters. Kinship terms are built
// from a small set of parts (父, 母, 子, 女, 孙, 祖, 媳, 婿 ...) and the modifiers 外, 内, 表,
// 堂, 曾 and 重 before them, so the readings are a rule over those parts, not a list of words:
//   长 before a kinship part means "eldest" and reads zhang (长女, 长孙媳, 长外孙女);
//   重 before 孙 and its compounds means "great-" and reads chong (重孙, 重外孙媳);
//   曾 before the parts it makes "great-" and their compounds reads zeng (曾祖母, 曾外祖父,
//   外曾孙女, 曾伯祖父, 曾叔母, 曾侄孙).
// Outside such compounds the characters keep the readings the dictionary gives them.
#pragma once

#include <cstddef>
#include <string_view>

namespace kestrum {

// The upper-case pinyin initial that the kinship rule fixes for the character text[at], or 0
// when text[at] is not one of the three characters in a kinship compound. Only the
// characters that follow it decide; a blank or any other character ends the compound.
char KinshipInitial(std::u32string_view text, size_t at);

}  // namespace kestrum
