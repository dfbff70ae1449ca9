// The rows of the relation table p_qsgx as the tools read them, and the connection they
// read them through.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kestrum/database/Database.h"
#include "kestrum/settings/Settings.h"
#include "platform/dataset/DataPacket.h"

namespace kestrum {

// One row, UTF-8, as stored: nothing trimmed, but for the blanks a fixed-width column pads
// its values with. A pinyin or wubi code may be NULL.
struct StoredRelation {
    std::string code;
    std::string name;
    std::optional<std::string> spell;
    std::optional<std::string> fivestrokes;
};

// The value of a packet's cell as text (an integer in decimal), or none for NULL.
std::optional<std::string> PacketText(const plat::DataPacket& rows, size_t row, size_t field);

// Every row of p_qsgx, ordered by code byte by byte, the same order on either backend (the
// database's own collation may sort otherwise). Raises DatabaseError.
std::vector<StoredRelation> ReadRelations(DbConnection& connection);

// A connection to the settings' database, which must exist and hold p_qsgx. Raises
// DatabaseError saying so otherwise.
std::unique_ptr<DbConnection> OpenRelationDatabase(const Settings& settings);

}  // namespace kestrum
