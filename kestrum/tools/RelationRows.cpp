// Reading p_qsgx whole through a data packet.
#include "kestrum/tools/RelationRows.h"

#include <algorithm>

#include "kestrum/database/RelationTable.h"
#include "kestrum/settings/MessageFormat.h"
#include "kestrum/settings/Translation.h"
#include "kestrum/tools/ShownNames.h"
#include "platform/dataset/DataPacket.h"

namespace kestrum {

std::optional<std::string> PacketText(const plat::DataPacket& rows, size_t row, size_t field) {
    const plat::DataPacket::Cell cell = rows.At(row, field);
    switch (cell.tag) {
        case plat::DataPacket::Tag::Null:
            return std::nullopt;
        case plat::DataPacket::Tag::Integer:
            return std::to_string(rows.Integer(cell));
        case plat::DataPacket::Tag::Text:
            break;
    }
    return std::string(rows.Text(cell));
}

std::vector<StoredRelation> ReadRelations(DbConnection& connection) {
    // Each value as text: a column of fixed width (char(n)) then gives it without the blanks
    // it is padded with, which the database itself does not count as a difference; any other
    // text is as stored, blanks and all.
    const plat::Variant packet = connection.Query(
        "SELECT CAST(relationcode AS text), CAST(relationname AS text), CAST(spell AS text), "
        "CAST(fivestrokes AS text) FROM p_qsgx");
    const plat::DataPacket rows(packet.ShareByteArray());
    std::vector<StoredRelation> relations;
    relations.reserve(rows.RowCount());
    for (size_t row = 0; row < rows.RowCount(); ++row) {
        StoredRelation& relation = relations.emplace_back();
        // The schema holds both NOT NULL.
        relation.code = PacketText(rows, row, 0).value_or(std::string());
        relation.name = PacketText(rows, row, 1).value_or(std::string());
        relation.spell = PacketText(rows, row, 2);
        relation.fivestrokes = PacketText(rows, row, 3);
    }
    std::sort(relations.begin(), relations.end(),
              [](const StoredRelation& a, const StoredRelation& b) { return a.code < b.code; });
    return relations;
}

std::unique_ptr<DbConnection> OpenRelationDatabase(const Settings& settings) {
    std::unique_ptr<DbConnection> connection = OpenDatabase(
        {settings.database, settings.busyTimeoutMs, settings.graceMs}, OpenMode::Existing);
    if (!RelationTableExists(*connection)) {
        throw DatabaseError(
            FormatMessage(_("the {1} has no table p_qsgx (kestrum-host initdb creates it)"),
                          {DatabaseName(connection->Describe())}));
    }
    return connection;
}

}  // namespace kestrum
