// The dense numbering of relation codes, and the stored rows an import compares with.
#include "kestrum/tools/StoredCodes.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "kestrum/database/RelationTable.h"
#include "platform/dataset/DataPacket.h"

namespace kestrum {

namespace {

// The first place of the codes of each length: 0, 10, 110, 1110, ...
constexpr uint32_t FirstSlotOfLength(size_t length) {
    uint32_t first = 0;
    uint32_t count = 10;
    // Adds up the codes of the shorter lengths: for length 3 that is 10 + 100 = 110, the place of
    // "000". Length 1 skips the loop and gives 0.
    for (size_t l = 1; l < length; ++l) {
        first += count;
        count *= 10;
    }
    return first;
}

// Rows read from the table at a time: a page's packet stays small whatever the table's size.
constexpr int kPageRows = 20000;

// A length as four bytes; kNull for a NULL value.
constexpr uint32_t kNull = std::numeric_limits<uint32_t>::max();

void PutLength(char*& at, uint32_t length) {
    // Copied byte by byte because values of any size lie before a length, so its address need not
    // be aligned for a uint32_t.
    std::memcpy(at, &length, 4);
    at += 4;
}

uint32_t TakeLength(const char*& at) {
    uint32_t length;
    std::memcpy(&length, at, 4);
    at += 4;
    return length;
}

std::optional<std::string_view> TextOf(const plat::DataPacket& rows, size_t row, size_t field) {
    const plat::DataPacket::Cell cell = rows.At(row, field);
    if (cell.tag == plat::DataPacket::Tag::Null) return std::nullopt;
    return rows.Text(cell);
}

}  // namespace

std::optional<uint32_t> CodeSlot(std::string_view code) {
    // The bound of 6 digits also keeps the result below kCodeSlots: "999999" gives 111110 + 999999
    // = 1111109, the last place.
    if (code.empty() || code.size() > 6) return std::nullopt;
    uint32_t value = 0;
    for (char c : code) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<uint32_t>(c - '0');
    }
    // Leading zeros count, since the length picks the range: "7" is at 7, "07" at 17 and "007" at
    // 117.
    return FirstSlotOfLength(code.size()) + value;
}

// The inverse of CodeSlot, for a slot below kCodeSlots. Slot 117 lies from 110 up to 1109, so the
// length is 3 and the value 7; filling digits from the right gives "007".
std::string SlotCode(uint32_t slot) {
    size_t length = 1;
    while (length < 6 && slot >= FirstSlotOfLength(length + 1)) ++length;
    uint32_t value = slot - FirstSlotOfLength(length);
    std::string code(length, '0');
    for (size_t i = length; i-- > 0; value /= 10) code[i] = static_cast<char>('0' + value % 10);
    return code;
}

size_t FileCodes::Add(uint32_t slot, size_t line) {
    if (lines_.empty()) lines_.assign(kCodeSlots, 0);
    // Zero marks a code not yet seen, so lines must be numbered from 1. A repeated code keeps its
    // first line and is not counted again.
    if (lines_[slot] != 0) return lines_[slot];
    lines_[slot] = static_cast<uint32_t>(std::min<size_t>(line, UINT32_MAX));
    ++count_;
    return 0;
}

void StoredTable::Read(DbConnection& connection, const FileCodes& wanted) {
    stored_.assign((kCodeSlots + 63) / 64, 0);
    at_.assign(kCodeSlots, 0);
    // Each page starts after the last code of the one before, in the database's own order of
    // the key (both the condition and the ordering use its collation).
    std::string after;
    for (bool first = true;; first = false) {
        const std::string condition = first ? "" : " AND relationcode > " + SqlLiteral(after);
        const plat::Variant packet = connection.Query(
            "SELECT CAST(relationcode AS text), CAST(relationname AS text), CAST(spell AS text), "
            "CAST(fivestrokes AS text) FROM p_qsgx WHERE relationcode IS NOT NULL" +
            condition + " ORDER BY relationcode LIMIT " + std::to_string(kPageRows));
        const plat::DataPacket rows(packet.ShareByteArray());
        for (size_t row = 0; row < rows.RowCount(); ++row) {
            const std::string_view code = TextOf(rows, row, 0).value_or(std::string_view());
            const std::optional<uint32_t> slot = CodeSlot(code);
            if (!slot) continue;
            // Tested before the bit is set, so that a code met twice counts once.
            if (!Contains(*slot)) ++count_;
            stored_[*slot / 64] |= uint64_t{1} << (*slot % 64);
            if (wanted.Contains(*slot)) {
                Keep(*slot, TextOf(rows, row, 1).value_or(std::string_view()), TextOf(rows, row, 2),
                     TextOf(rows, row, 3));
            }
        }
        // A short page is the last. When the rows end exactly on a full page, one more query
        // returns none and ends the loop.
        if (rows.RowCount() < static_cast<size_t>(kPageRows)) return;
        // Taken from the last row even if its code was passed over above, or the next page would
        // not move on. The page is full here, so there is a last row.
        after = std::string(TextOf(rows, rows.RowCount() - 1, 0).value_or(std::string_view()));
    }
}

char* StoredTable::Room(size_t bytes, uint32_t& at) {
    if (kBlock - used_ < bytes) {
        // A row larger than a block gets a block of its own, which is full at once.
        blocks_.push_back(std::make_unique<char[]>(std::max(bytes, kBlock)));
        used_ = 0;
    }
    // With 20 offset bits, offset 48 in the block of index 2 becomes 2 * 1048576 + 48 = 2097200.
    at = static_cast<uint32_t>(((blocks_.size() - 1) << kBlockBits) | used_);
    char* room = blocks_.back().get() + used_;
    // Capped at kBlock so that the subtraction at the top cannot wrap around after an oversized
    // row; the next row then opens a new block.
    used_ = bytes > kBlock ? kBlock : used_ + bytes;
    return room;
}

void StoredTable::Keep(uint32_t slot, std::string_view name,
                       const std::optional<std::string_view>& spell,
                       const std::optional<std::string_view>& fivestrokes) {
    // The 12 is three lengths of four bytes. A NULL takes only its length, so a 4-byte name, a
    // 2-byte spell and a NULL need 18.
    const size_t bytes = 12 + name.size() + spell.value_or(std::string_view()).size() +
                         fivestrokes.value_or(std::string_view()).size();
    uint32_t at = 0;
    char* out = Room(bytes, at);
    for (const std::optional<std::string_view>& value :
         {std::optional<std::string_view>(name), spell, fivestrokes}) {
        PutLength(out, value ? static_cast<uint32_t>(value->size()) : kNull);
        if (!value) continue;
        std::memcpy(out, value->data(), value->size());
        out += value->size();
    }
    // The first row kept lies at place 0, which the added 1 tells apart from a slot with nothing
    // kept.
    at_[slot] = at + 1;
}

std::optional<StoredValues> StoredTable::Find(uint32_t slot) const {
    if (at_.empty() || at_[slot] == 0) return std::nullopt;
    const uint32_t at = at_[slot] - 1;
    const char* in = blocks_[at >> kBlockBits].get() + (at & (kBlock - 1));
    std::optional<std::string_view> values[3];
    for (std::optional<std::string_view>& value : values) {
        const uint32_t length = TakeLength(in);
        // No bytes follow a NULL's length, so the next length is read at once; an empty text has
        // length 0 and stays distinct from NULL.
        if (length == kNull) continue;
        value = std::string_view(in, length);
        in += length;
    }
    // The name is always present, because Keep takes it as a plain view and never writes kNull for
    // it.
    return StoredValues{*values[0], values[1], values[2]};
}

}  // namespace kestrum
