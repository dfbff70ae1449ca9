// Naming the database and the table's columns in the tools' messages.
#include "kestrum/tools/ShownNames.h"

#include "kestrum/settings/MessageFormat.h"
#include "kestrum/settings/Translation.h"

namespace kestrum {

std::string DatabaseName(std::string_view described) {
    constexpr std::string_view kSqlite = "SQLite database ";
    constexpr std::string_view kPostgres = "PostgreSQL database ";
    if (described.starts_with(kSqlite))
        return FormatMessage(_("SQLite database {1}"), {described.substr(kSqlite.size())});
    if (described.starts_with(kPostgres))
        return FormatMessage(_("PostgreSQL database {1}"), {described.substr(kPostgres.size())});
    return std::string(described);
}

std::string_view ColumnName(std::string_view column) {
    // TRANSLATORS: the columns of the relation table; a translation names them as the
    // relation window's captions do.
    static constexpr const char* kColumns[] = {N_("relationcode"), N_("relationname"), N_("spell"),
                                               N_("fivestrokes")};
    for (const char* name : kColumns) {
        if (column == name) return Translate(name);
    }
    return column;
}

}  // namespace kestrum
