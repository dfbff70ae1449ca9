// The commands of kestrum-host that need no screen. Each works on the database and the
// dictionaries that the invocation's settings name, writes its results to `out` and its
// messages to `err`, and returns the program's exit status.
#pragma once

#include <iosfwd>

#include "kestrum/settings/CommandLine.h"

namespace kestrum {

// Exit statuses of check, export, import, backup, history and undo-import.
constexpr int kExitDone = 0;
constexpr int kExitFindings = 1;  // check: codes differ; import: lines refused
constexpr int kExitError = 2;     // the database, a file or a dictionary failed

// codes and initdb raise on failure (a dictionary, the database).
int RunCodes(const Invocation& invocation, std::ostream& out);
int RunInitDb(const Invocation& invocation, std::ostream& out);

// These report their own failures on `err`, as "kestrum-host: COMMAND: what failed", and
// return kExitError; they raise nothing.
int RunCheck(const Invocation& invocation, std::ostream& out, std::ostream& err);
int RunExport(const Invocation& invocation, std::ostream& out, std::ostream& err);
// The progress bar of a long import goes to `err` when `err` is a terminal (errIsTerminal).
int RunImport(const Invocation& invocation, std::ostream& out, std::ostream& err,
              bool errIsTerminal);
int RunBackup(const Invocation& invocation, std::ostream& out, std::ostream& err);
// history lists the records, or sets the history up (--enable) or removes it (--disable).
int RunHistory(const Invocation& invocation, std::ostream& out, std::ostream& err);
// undo-import: kExitFindings when a row the import wrote was changed since.
int RunUndoImport(const Invocation& invocation, std::ostream& out, std::ostream& err);

}  // namespace kestrum
