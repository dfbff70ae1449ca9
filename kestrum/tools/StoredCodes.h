// What an import compares a file with, in room that does not grow with the file's text: the
// codes of the file with the line each is on, and the stored rows of those codes, read from
// p_qsgx a page at a time. Relation codes have 1 to 6 digits, so every code has a place in
// one dense numbering of 1,111,110 codes, and a set of codes is an array over it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kestrum/database/Database.h"

namespace kestrum {

// "0" to "9" are 0 to 9, "00" to "99" are 10 to 109, and so on to "999999".
inline constexpr uint32_t kCodeSlots = 1111110;

// The place of a code of 1 to 6 digits; nothing for any other text.
std::optional<uint32_t> CodeSlot(std::string_view code);
// The code at a place.
std::string SlotCode(uint32_t slot);

// The codes of a file and the line each first appears on.
class FileCodes {
  public:
    // Notes the code's line. Returns the line the code was on before, or 0 when it is new.
    size_t Add(uint32_t slot, size_t line);
    // The line of a code of the file; 0 for a code the file does not hold.
    size_t LineOf(uint32_t slot) const { return lines_.empty() ? 0 : lines_[slot]; }
    bool Contains(uint32_t slot) const { return LineOf(slot) != 0; }
    size_t Count() const { return count_; }

  private:
    std::vector<uint32_t> lines_;  // kCodeSlots of them once a code is added
    size_t count_ = 0;
};

// The stored values of one row, valid as long as the StoredTable.
struct StoredValues {
    std::string_view name;
    std::optional<std::string_view> spell;
    std::optional<std::string_view> fivestrokes;
};

class StoredTable {
  public:
    // Reads every row of p_qsgx, a page of rows at a time: notes each stored code and keeps
    // the values of the codes in `wanted`. Codes that are not 1 to 6 digits (another
    // program's) can match no code of a file and are passed over. Raises DatabaseError.
    void Read(DbConnection& connection, const FileCodes& wanted);

    bool Contains(uint32_t slot) const {
        return !stored_.empty() && (stored_[slot / 64] >> (slot % 64) & 1) != 0;
    }
    // The values of a wanted stored code.
    std::optional<StoredValues> Find(uint32_t slot) const;
    // How many codes are stored (those of 1 to 6 digits).
    size_t Count() const { return count_; }

  private:
    void Keep(uint32_t slot, std::string_view name, const std::optional<std::string_view>& spell,
              const std::optional<std::string_view>& fivestrokes);
    char* Room(size_t bytes, uint32_t& at);

    std::vector<uint64_t> stored_;  // a bit per place
    std::vector<uint32_t> at_;      // per place: 1 + where its values lie in the blocks, or 0
    // The values, one after another in blocks of kBlock bytes (a larger row gets a block of
    // its own), so that nothing is copied as they grow. A place in the blocks is the block's
    // index above kBlockBits and the offset in it below.
    static constexpr uint32_t kBlockBits = 20;
    static constexpr size_t kBlock = size_t{1} << kBlockBits;
    std::vector<std::unique_ptr<char[]>> blocks_;
    size_t used_ = kBlock;  // in the last block
    size_t count_ = 0;
};

}  // namespace kestrum
