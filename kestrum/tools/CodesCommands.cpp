// The codes command (the codes proposed for names) and the initdb command (the database set
// up without serving).
#include <ostream>

#include "kestrum/codes/InputCodes.h"
#include "kestrum/database/RelationTable.h"
#include "kestrum/settings/MessageFormat.h"
#include "kestrum/settings/Translation.h"
#include "kestrum/tools/ShownNames.h"
#include "kestrum/tools/Tools.h"

namespace kestrum {

// There is no handler here: an exception from loading the dictionaries goes to the caller, before
// any name is written.
int RunCodes(const Invocation& invocation, std::ostream& out) {
    const auto codes =
        InputCodes::Load(invocation.settings.pinyinDictionary, invocation.settings.wubiDictionary,
                         invocation.settings.codesCache);
    for (const std::string& name : invocation.names) {
        // One line per name, in the order given, with tabs between the fields. The codes are
        // written as they are returned, without the cut to kMaxInputCodeBytes that RunCheck makes,
        // so one can be longer here.
        out << name << '\t' << codes->Pinyin(name) << '\t' << codes->Wubi(name) << '\n';
    }
    return 0;
}

int RunInitDb(const Invocation& invocation, std::ostream& out) {
    const auto codes =
        InputCodes::Load(invocation.settings.pinyinDictionary, invocation.settings.wubiDictionary,
                         invocation.settings.codesCache);
    const Settings& s = invocation.settings;
    // The codes are loaded first because the setup takes them as an argument; if loading throws,
    // the database has not been touched.
    const SetupReport report =
        SetUpDatabase(DatabaseSettings{s.database, s.busyTimeoutMs, s.graceMs}, *codes);
    const std::string database = DatabaseName(report.database);
    const std::string relations = std::to_string(report.relations);
    // The table decides between the messages, not the file: a database file that existed without
    // the table is reported as set up, and only a new file as created.
    if (report.createdTable) {
        out << FormatMessage(report.createdFile
                                 ? _("Created the {1}: table p_qsgx with {2} standard relations.\n")
                                 : _("Set up the {1}: table p_qsgx with {2} standard relations.\n"),
                             {database, relations});
    } else {
        out << FormatMessage(
            _("The {1} is ready: table p_qsgx holds {2} relations; nothing was changed.\n"),
            {database, relations});
    }
    return 0;
}

}  // namespace kestrum
