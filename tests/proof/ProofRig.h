// What the proofs and the benchmarks share: the host set up in this process as kestrum-host
// sets it up (settings, the real input codes, the error route, the automation objects and the
// module shelf with libPelmora.so loaded), host objects that fail a chosen call, and the
// relation window driven as its user drives it; with the temporary folder, the relation row and
// the recording presentation that every suite shares.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

#include "kestrum/automation/HostContext.h"
#include "kestrum/automation/Presentation.h"
#include "kestrum/codes/InputCodes.h"
#include "kestrum/modules/ModuleHost.h"
#include "kestrum/settings/Settings.h"
#include "platform/ui/Keys.h"
#include "tests/support/RecordingPresentation.h"
#include "tests/support/Relation.h"
#include "tests/support/TempDir.h"

namespace kestrum {
class AutomationServer;
}
namespace plat {
class TButton;
class TEdit;
class TForm;
class TdxTreeList;
}  // namespace plat

namespace proof {

using pelmora::test::Describe;
using pelmora::test::RecordingPresentation;
using pelmora::test::Relation;
using pelmora::test::TempDir;

// ---- The host

// The dictionaries of the Debian packages, read once per process.
std::shared_ptr<const kestrum::InputCodes> SharedCodes();

// The host's first-run settings with the database set: an SQLite file or a PostgreSQL
// connection string. Rights "1" and a six-digit area code, so the window can modify.
kestrum::Settings HostSettings(const std::string& database, int busyTimeoutMs = 5000);

// Creates and seeds the database as the host does on its first run.
void SetUpHostDatabase(const kestrum::Settings& settings);

// Counts every call of the host objects made through a faulty host, creations included, and
// makes the one numbered failAt fail, as a server whose call failed: EOleException
// (EOleError for a creation) with Marker(failAt) in its message. The call fails before it
// reaches the real object, or, with answerLost, after the real object completed it (a commit
// that took place but whose answer never came back).
struct FaultPlan {
    long failAt = 0;  // 0: no call fails
    bool answerLost = false;
    long calls = 0;
    // Each call in order: "Kestrum.DataCtl.ExecSql", creations "create Kestrum.DataCtl".
    // A call the real object completed ends in " ok"; the failing one ends in " !" (" ok !"
    // when its answer was lost).
    std::vector<std::string> log;

    static std::string Marker(long call) { return "injected fault #" + std::to_string(call); }
    bool Fired() const { return failAt != 0 && calls >= failAt; }
    // Whether a call named call completed at a log position from first on.
    bool Completed(size_t first, std::string_view call) const;
};

// The host in this process, over the database its settings name. With a fault plan, the two
// automation classes are the real host objects behind a wrapper that counts and fails calls;
// otherwise they are registered by the host's own automation server.
class HostRig {
  public:
    HostRig(kestrum::Settings settings, std::shared_ptr<kestrum::Presentation> shown,
            FaultPlan* faults = nullptr);
    ~HostRig();
    HostRig(const HostRig&) = delete;
    HostRig& operator=(const HostRig&) = delete;

    // CreateModule, then the host shows the window. Raises kestrum::ModuleError.
    plat::TForm* Open();
    // FreeModule.
    void Close(plat::TForm* window);

    kestrum::HostContext& Context() { return *context_; }
    kestrum::ModuleHost& Modules() { return *modules_; }
    const kestrum::ModuleHost::Module& Module() const { return *module_; }

  private:
    std::shared_ptr<kestrum::HostContext> context_;
    std::unique_ptr<kestrum::AutomationServer> server_;
    std::unique_ptr<kestrum::ModuleHost> modules_;
    const kestrum::ModuleHost::Module* module_ = nullptr;
};

// ---- The window as its user sees it

// The relation window reached through the platform only, as the host's screen reaches it:
// controls found by name, input through the form's user-input calls (which report every
// error themselves and never throw).
class WindowUser {
  public:
    explicit WindowUser(plat::TForm* form);

    plat::TForm* Form() const { return form_; }
    plat::TEdit* CodeField() const { return code_; }
    plat::TEdit* NameField() const { return name_; }
    plat::TEdit* SpellField() const { return spell_; }
    plat::TEdit* FiveField() const { return five_; }
    plat::TButton* SaveButton() const { return save_; }
    plat::TdxTreeList* List() const { return list_; }

    // ---- What the user does
    void Key(uint16_t key, plat::TShiftState shift = 0);
    void Enter() { Key(plat::VK_RETURN); }
    // Replaces the text of the focused edit: Home, Shift+End, then the text typed (Delete for
    // an empty text). Nothing happens when no edit has the focus.
    void Type(const std::string& utf8);
    void ClickRow(int row);
    void DblClickRow(int row);
    // Draws the rows in view, as the screen does for each snapshot.
    void Paint();
    // But_add's click as the platform runs it (the layout hides the button).
    void PressAdd();
    // Presses the save button: Enter when it has the focus (the end of the keyboard path),
    // a click otherwise.
    void PressSave();

    // Double-clicks the row into the modify mode and types both codes along the Enter path.
    void EnterModification(int row, const std::string& spell, const std::string& five);
    // Starts the add mode and types the four fields along the Enter path; the name typed
    // makes the host propose codes, which the typed codes then replace.
    void EnterInsertion(const Relation& relation);

    // ---- What the user sees
    Relation Fields() const;
    bool Adding() const;
    bool Modifying() const;
    int FocusedRow() const;  // -1 for none
    int RowCount() const;
    // The code of the row, UTF-8.
    std::string RowCode(int row) const;
    // The index of the row with the code, -1 when not listed.
    int FindRow(const std::string& code) const;
    std::string FocusedControl() const;

  private:
    plat::TForm* form_;
    plat::TEdit *code_, *name_, *spell_, *five_;
    plat::TButton *add_, *save_;
    plat::TdxTreeList* list_;
};

// ---- The database, read and written past the host

// Every row of p_qsgx by code, through the sqlite3 C API.
std::vector<Relation> StoredRelations(const std::string& sqlitePath);
// PRAGMA integrity_check's answer ("ok" when sound).
std::string IntegrityCheck(const std::string& sqlitePath);
// Copies a closed SQLite database (its WAL checkpointed into the file first).
void CopyDatabase(const std::string& from, const std::string& to);
// Replaces the table's rows by count generated relations, codes firstCode upwards in six
// digits (from 0, the table holds a million).
void FillRelations(const std::string& sqlitePath, int count, int firstCode = 1);

// ---- Child processes

// A program run with pipes to its standard input and from its standard output; standard
// error is inherited. The destructor kills a child still running.
class ChildProcess {
  public:
    explicit ChildProcess(const std::vector<std::string>& argv);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t Pid() const { return pid_; }
    // The next line of its output without the newline; false at the end of the output or
    // when timeoutMs passes first.
    bool ReadLine(std::string& line, int timeoutMs);
    void WriteLine(const std::string& line);
    void Kill(int signal);
    // Waits for the end; the wait status as waitpid gives it.
    int Wait();

  private:
    pid_t pid_ = -1;
    int in_ = -1, out_ = -1;
    std::string buffered_;
    bool waited_ = false;
    int status_ = 0;
};

}  // namespace proof
