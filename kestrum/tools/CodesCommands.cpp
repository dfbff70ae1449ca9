// The codes command (the codes proposed for names) and the initdb command (the database set
// up without serving).
#include <ostream>

#include "kestrum/codes/InputCodes.h"
#include "kestrum/database/RelationTable.h"
#include "kestrum/tools/Tools.h"

namespace kestrum {

int RunCodes(const Invocation& invocation, std::ostream& out) {
    const auto codes =
        InputCodes::Load(invocation.settings.pinyinDictionary, invocation.settings.wubiDictionary,
                         invocation.settings.codesCache);
    for (const std::string& name : invocation.names) {
        out << name << '\t' << codes->Pinyin(name) << '\t' << codes->Wubi(name) << '\n';
    }
    return 0;
}

int RunInitDb(const Invocation& invocation, std::ostream& out) {
    const auto codes =
        InputCodes::Load(invocation.settings.pinyinDictionary, invocation.settings.wubiDictionary,
                         invocation.settings.codesCache);
    const Settings& s = invocation.settings;
    const SetupReport report = SetUpDatabase(DatabaseSettings{s.database, s.busyTimeoutMs}, *codes);
    if (report.createdTable) {
        out << (report.createdFile ? "Created the " : "Set up the ") << report.database
            << ": table p_qsgx with " << report.relations << " standard relations.\n";
    } else {
        out << "The " << report.database << " is ready: table p_qsgx holds " << report.relations
            << " relations; nothing was changed.\n";
    }
    return 0;
}

}  // namespace kestrum
