// The relation window's rules for the four fields of a relation, for values that come from
// elsewhere than its edits (an imported file). The window lives in the module, out of the
// host's reach, so its rules are stated here once: values are trimmed as the window trims
// them (every byte up to 0x20 at both ends), lengths count bytes of GB2312 text.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrum {

// The columns of p_qsgx, in their order.
inline constexpr std::string_view kRelationColumns[] = {"relationcode", "relationname", "spell",
                                                        "fivestrokes"};

// Limits in GB2312 bytes, as the window's edits and its save have them.
inline constexpr size_t kMaxCodeBytes = 6;
inline constexpr size_t kMaxNameBytes = 40;
inline constexpr size_t kMaxInputCodeBytes = 5;

// A relation as given, UTF-8.
struct RelationFields {
    std::string code;
    std::string name;
    std::string spell;
    std::string fivestrokes;
};

// Why one field was refused; field is a column name of kRelationColumns.
struct FieldRefusal {
    std::string_view field;
    std::string reason;
};

// Trims every field in place and checks it: the code 1 to 6 digits, the name 1 to 40 bytes,
// the pinyin code 1 to 5, the wubi code 0 to 5; every character representable in GB2312
// and none a control character. Returns one refusal per failing field, in column order;
// none when the relation may be stored. The text must be valid UTF-8.
std::vector<FieldRefusal> TrimAndCheck(RelationFields& fields);

// The same for one field, the column given by its index in kRelationColumns: trims the
// value in place and returns why it cannot be stored, or nothing.
std::optional<std::string> TrimAndCheckField(size_t column, std::string& value);

}  // namespace kestrum
