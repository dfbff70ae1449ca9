// The host rig, the faulty host objects, the window's user and the database helpers.
#include "tests/proof/ProofRig.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "kestrum/automation/AutomationServer.h"
#include "kestrum/automation/DataCtl.h"
#include "kestrum/automation/ErrorReport.h"
#include "kestrum/automation/FuncStorage.h"
#include "kestrum/database/RelationTable.h"
#include "kestrum/settings/HostPaths.h"
#include "platform/Exceptions.h"
#include "platform/automation/OleRegistry.h"
#include "platform/automation/Variant.h"
#include "platform/text/CodePage.h"
#include "platform/treelist/TdxTreeList.h"
#include "platform/ui/TApplication.h"
#include "platform/ui/TButton.h"
#include "platform/ui/TEdit.h"
#include "platform/ui/TForm.h"

namespace proof {

namespace {

// ---- Faulty host objects

// The real object behind a wrapper that counts each call and fails the planned one.
class FaultyDispatch : public plat::IDispatch {
  public:
    FaultyDispatch(plat::DispatchPtr real, FaultPlan* plan) : real_(std::move(real)), plan_(plan) {}

    // Counts the call first, then fails it in one of two ways. Without answerLost the real object
    // is never reached and the log gets "Class.Member !"; with it the real call takes effect, the
    // entry becomes "Class.Member ok !" and the caller still sees an exception.
    plat::Variant Invoke(std::string_view member, plat::InvokeKind kind,
                         std::span<plat::Variant> args) override {
        const std::string call = real_->ClassName() + "." + std::string(member);
        // The count rises before it is compared, so with failAt 3 the call that brings it to 3
        // fails and the later ones go through again.
        const bool fails = ++plan_->calls == plan_->failAt;
        if (fails && !plan_->answerLost) {
            plan_->log.push_back(call + " !");
            throw Failure(call, member);
        }
        plan_->log.push_back(call);
        // The entry is found again by its index, which stays right even if the log grows while the
        // real call runs. If the real call throws, the entry keeps no " ok" and Completed does not
        // count it.
        const size_t at = plan_->log.size() - 1;
        plat::Variant result = real_->Invoke(member, kind, args);
        plan_->log[at] += " ok";
        if (fails) {
            plan_->log[at] += " !";
            throw Failure(call, member);
        }
        return result;
    }
    std::string ClassName() const override { return real_->ClassName(); }

  private:
    // The marker takes the count as it stands at the throw, so a test can tell the planned failure
    // from a real one by its text.
    plat::EOleException Failure(const std::string& call, std::string_view member) const {
        return plat::EOleException(FaultPlan::Marker(plan_->calls) + " in " + call,
                                   std::string(member));
    }

    plat::DispatchPtr real_;
    // Not owned: the plan must outlive every wrapper that holds it. Its count and log are shared
    // by all objects made under the same plan.
    FaultPlan* plan_;
};

// Counts a creation; with a lost answer the object is created first and then dropped.
void CountCreation(FaultPlan* plan, const char* progid, const std::function<void()>& create) {
    const std::string call = std::string("create ") + progid;
    // Creations and member calls draw on the same count, so a single failAt can land on either.
    if (++plan->calls == plan->failAt) {
        if (plan->answerLost) create();
        plan->log.push_back(call + (plan->answerLost ? " ok !" : " !"));
        throw plat::EOleError("cannot create " + std::string(progid) + ": " +
                              FaultPlan::Marker(plan->calls));
    }
    // Nothing is created on this path; the registered factory makes the object it hands out after
    // this returns.
    plan->log.push_back(call + " ok");
}

// The host's two classes as its automation server makes them, each object behind the wrapper.
void RegisterFaultyClasses(const std::shared_ptr<kestrum::HostContext>& context, FaultPlan* plan) {
    // The factory stays registered after this function returns, so it holds a shared reference to
    // the context but only a bare pointer to the plan. HostRig's destructor unregisters it.
    plat::RegisterOleClass(kestrum::kDataCtlProgId, [context, plan]() -> plat::DispatchPtr {
        auto create = [&] {
            try {
                return plat::DispatchPtr(
                    new kestrum::DataCtl(kestrum::OpenDatabase(context->Database())));
            } catch (const kestrum::DatabaseError& error) {
                // A database error leaves the factory as an OLE error, the same kind CountCreation
                // throws, so the module meets one kind of failure when a creation goes wrong.
                throw plat::EOleError(kestrum::UserMessage(error) + "\n(cannot create " +
                                      kestrum::kDataCtlProgId + ")");
            }
        };
        CountCreation(plan, kestrum::kDataCtlProgId, [&] { create(); });
        return new FaultyDispatch(create(), plan);
    });
    plat::RegisterOleClass(kestrum::kFuncStorageProgId, [context, plan]() -> plat::DispatchPtr {
        auto create = [&] { return plat::DispatchPtr(new kestrum::FuncStorage(context)); };
        CountCreation(plan, kestrum::kFuncStorageProgId, [&] { create(); });
        return new FaultyDispatch(create(), plan);
    });
}

// ---- SQLite past the host

struct Db {
    explicit Db(const std::string& path) {
        // Without SQLITE_OPEN_CREATE a wrong path is an error here rather than a new, empty
        // database.
        if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
            // SQLite hands back a handle even when opening fails, unless it had no memory for one.
            // The message belongs to that handle, so it is copied before the close.
            const std::string message = db ? sqlite3_errmsg(db) : "out of memory";
            sqlite3_close(db);
            throw std::runtime_error("cannot open " + path + ": " + message);
        }
        // Another connection, such as the host's, may hold the lock; statements here wait up to 10
        // s for it instead of failing at once.
        sqlite3_busy_timeout(db, 10000);
    }
    // sqlite3_close refuses while a statement is unfinalized, so users of Db finalize theirs
    // before it goes out of scope.
    ~Db() { sqlite3_close(db); }
    void Exec(const std::string& sql) {
        char* error = nullptr;
        if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
            const std::string message = error ? error : "unknown error";
            sqlite3_free(error);
            throw std::runtime_error(message + " in " + sql);
        }
    }
    sqlite3* db = nullptr;
};

// A NULL column reads as an empty string. The text is asked for before its length because the
// first call may convert the value, and the byte count must be that of the converted text.
std::string ColumnText(sqlite3_stmt* statement, int column) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    return text ? std::string(text, static_cast<size_t>(sqlite3_column_bytes(statement, column)))
                : std::string();
}

}  // namespace

// ---- The host

std::shared_ptr<const kestrum::InputCodes> SharedCodes() {
    // The dictionaries are read on the first call only, and every rig in the process then shares
    // the same tables.
    static const std::shared_ptr<const kestrum::InputCodes> codes = [] {
        const kestrum::Settings defaults =
            kestrum::DefaultSettings(kestrum::HostPaths::FromEnvironment());
        return kestrum::InputCodes::Load(defaults.pinyinDictionary, defaults.wubiDictionary);
    }();
    return codes;
}

kestrum::Settings HostSettings(const std::string& database, int busyTimeoutMs) {
    kestrum::Settings settings = kestrum::DefaultSettings(kestrum::HostPaths::FromEnvironment());
    settings.database = database;
    settings.busyTimeoutMs = busyTimeoutMs;
    settings.areaCode = "330100";
    settings.rights = "1";
    settings.helpFolder = std::filesystem::path(PELMORA_SOURCE_DIR) / "help";
    return settings;
}

void SetUpHostDatabase(const kestrum::Settings& settings) {
    kestrum::SetUpDatabase({settings.database, settings.busyTimeoutMs}, *SharedCodes());
}

// Looks from index first on, so a caller can note log.size() before a step and ask about that step
// alone. "X ok" and "X ok !" both count, since the real call ran in either case; "X !" and a bare
// "X" do not.
bool FaultPlan::Completed(size_t first, std::string_view call) const {
    const std::string done = std::string(call) + " ok";
    for (size_t i = first; i < log.size(); ++i) {
        if (log[i] == done || log[i] == done + " !") return true;
    }
    return false;
}

HostRig::HostRig(kestrum::Settings settings, std::shared_ptr<kestrum::Presentation> shown,
                 FaultPlan* faults) {
    context_ = std::make_shared<kestrum::HostContext>(std::move(settings), SharedCodes(),
                                                      std::move(shown));
    kestrum::RouteErrorReport(context_);
    // The automation classes are registered before the module is loaded, as the host does.
    if (faults) {
        // server_ stays null on this path, and the destructor reads that to know which
        // registrations it has to undo.
        RegisterFaultyClasses(context_, faults);
    } else {
        server_ = std::make_unique<kestrum::AutomationServer>(context_);
    }
    // The callback captures this copy of the shared pointer rather than the rig, so the context
    // lives as long as the callback does.
    auto context = context_;
    modules_ = std::make_unique<kestrum::ModuleHost>(
        [context](const std::string& message) { context->Present().ReportError(message); });
    module_ = &modules_->Load(PELMORA_MODULE_PATH);
}

HostRig::~HostRig() {
    // This comes first because the windows may still hold automation objects, whose classes and
    // context must be there until the windows are gone.
    modules_.reset();  // frees the windows, then unloads the library
    if (server_) {
        server_.reset();
    } else {
        plat::UnregisterOleClass(kestrum::kDataCtlProgId);
        plat::UnregisterOleClass(kestrum::kFuncStorageProgId);
    }
    // The application object is not the rig's own, so its handler is cleared lest it be called
    // after the rig has gone.
    plat::Application->OnException = nullptr;
}

plat::TForm* HostRig::Open() {
    plat::TForm* window = modules_->CreateModuleWindow(*module_);
    window->Show();
    return window;
}

void HostRig::Close(plat::TForm* window) {
    modules_->FreeWindow(window);
}

// ---- The window

namespace {

// A component with the right name but another type is passed over and the search goes on. A
// missing control throws, so WindowUser never holds a null pointer.
template <class T>
T* FindControl(plat::TForm* form, const char* name) {
    for (int i = 0; i < form->ComponentCount(); ++i) {
        plat::TComponent* component = form->Components(i);
        if (component->Name == name) {
            if (auto* control = dynamic_cast<T*>(component)) return control;
        }
    }
    throw std::runtime_error(std::string("the window has no control ") + name);
}

std::string Utf8(const std::string& gb2312) {
    return plat::AnsiToUtf8(gb2312);
}

}  // namespace

// The controls belong to the form, so a WindowUser must not be used after HostRig::Close has freed
// its window.
WindowUser::WindowUser(plat::TForm* form)
    : form_(form),
      code_(FindControl<plat::TEdit>(form, "Edt_Relationcode")),
      name_(FindControl<plat::TEdit>(form, "Edt_Relationname")),
      spell_(FindControl<plat::TEdit>(form, "Edt_Spell")),
      five_(FindControl<plat::TEdit>(form, "Edt_Five")),
      add_(FindControl<plat::TButton>(form, "But_add")),
      save_(FindControl<plat::TButton>(form, "But_sav")),
      list_(FindControl<plat::TdxTreeList>(form, "Tlst_Relation")) {}

void WindowUser::Key(uint16_t key, plat::TShiftState shift) {
    form_->UserKeyDown(key, shift);
}

// Replaces the content of whichever edit has the focus, as a user would: Home, then Shift+End to
// select it all, then the new text over the selection. With the focus elsewhere it does nothing.
void WindowUser::Type(const std::string& utf8) {
    if (!dynamic_cast<plat::TCustomEdit*>(form_->ActiveControl())) return;
    Key(plat::VK_HOME);
    Key(plat::VK_END, plat::ssShift);
    // Typing no characters would leave the selection standing, so emptying a field takes the
    // Delete key.
    if (utf8.empty()) {
        Key(plat::VK_DELETE);
        return;
    }
    form_->UserTypeText(plat::Utf8ToAnsi(utf8));
}

void WindowUser::ClickRow(int row) {
    list_->UserClickRow(row);
}

void WindowUser::DblClickRow(int row) {
    list_->UserDblClickRow(row);
}

void WindowUser::Paint() {
    list_->PaintRows(list_->TopVisibleIndex(), list_->VisibleRowCount());
}

void WindowUser::PressAdd() {
    plat::RunGuarded(add_, [this] { add_->Click(); });
}

void WindowUser::PressSave() {
    // With the focus already on the button a user would press Enter; otherwise the button is
    // clicked.
    if (form_->ActiveControl() == save_) {
        Enter();
        return;
    }
    form_->UserClick(save_);
}

// Names no field: it relies on the window putting the focus on the spell field after the double
// click and moving it on at each Enter. Saving is left to the caller.
void WindowUser::EnterModification(int row, const std::string& spell, const std::string& five) {
    DblClickRow(row);
    Type(spell);
    Enter();
    Type(five);
    Enter();
}

// Follows the focus in the same way through code, name, spell and five, so the order of these
// calls must match the window's.
void WindowUser::EnterInsertion(const Relation& relation) {
    PressAdd();
    Type(relation.code);
    Enter();
    Type(relation.name);
    Enter();
    Type(relation.spell);
    Enter();
    Type(relation.five);
    Enter();
}

Relation WindowUser::Fields() const {
    return {Utf8(code_->Text()), Utf8(name_->Text()), Utf8(spell_->Text()), Utf8(five_->Text())};
}

bool WindowUser::Adding() const {
    return add_->Tag == 1;
}

bool WindowUser::Modifying() const {
    return list_->Tag == 1;
}

int WindowUser::FocusedRow() const {
    return list_->GetFocused() ? list_->GetFocused()->GetIndex() : -1;
}

int WindowUser::RowCount() const {
    return list_->Count();
}

std::string WindowUser::RowCode(int row) const {
    return Utf8(list_->Items(row)->GetString(0));
}

int WindowUser::FindRow(const std::string& code) const {
    // The list holds its text in the ANSI code page, so the wanted code is converted once and
    // compared in that form.
    const std::string wanted = plat::Utf8ToAnsi(code);
    for (int i = 0; i < list_->Count(); ++i) {
        if (list_->Items(i)->GetString(0) == wanted) return i;
    }
    return -1;
}

std::string WindowUser::FocusedControl() const {
    return form_->ActiveControl() ? form_->ActiveControl()->Name : std::string("(none)");
}

// ---- The database

std::vector<Relation> StoredRelations(const std::string& sqlitePath) {
    Db db(sqlitePath);
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db.db,
                           "select relationcode, relationname, spell, fivestrokes from p_qsgx "
                           "order by relationcode",
                           -1, &statement, nullptr) != SQLITE_OK) {
        throw std::runtime_error(sqlite3_errmsg(db.db));
    }
    std::vector<Relation> rows;
    int rc;
    // rc is kept after the loop to tell the normal end, SQLITE_DONE, from an error that cut the
    // rows short.
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        rows.push_back({ColumnText(statement, 0), ColumnText(statement, 1),
                        ColumnText(statement, 2), ColumnText(statement, 3)});
    }
    sqlite3_finalize(statement);
    if (rc != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db.db));
    return rows;
}

// A sound database answers "ok"; several problems come back joined by "; ". A failure to prepare
// is returned as text too, while a failure to open throws.
std::string IntegrityCheck(const std::string& sqlitePath) {
    Db db(sqlitePath);
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db.db, "PRAGMA integrity_check", -1, &statement, nullptr) != SQLITE_OK) {
        return sqlite3_errmsg(db.db);
    }
    std::string answer;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        if (!answer.empty()) answer += "; ";
        answer += ColumnText(statement, 0);
    }
    sqlite3_finalize(statement);
    return answer;
}

void CopyDatabase(const std::string& from, const std::string& to) {
    {
        Db db(from);
        // Moves what is still in the write-ahead log into the main file, since only that file is
        // copied. The inner scope closes the connection before the copy.
        db.Exec("PRAGMA wal_checkpoint(TRUNCATE)");
    }
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
    std::error_code ignored;
    // Log files left beside the target belong to the database just overwritten, and SQLite could
    // apply them to the new one. It is no error if there are none.
    std::filesystem::remove(to + "-wal", ignored);
    std::filesystem::remove(to + "-shm", ignored);
}

void FillRelations(const std::string& sqlitePath, int count, int firstCode) {
    // Names and codes of the sizes the seed rows have: a few Chinese characters and digits.
    static const char* const kNames[] = {"外孙女婿", "曾祖父母", "配偶",     "长女",
                                         "堂兄弟",   "表姐妹",   "其他亲属", "养子或继子"};
    Db db(sqlitePath);
    // Takes the write lock at once and makes the delete and all inserts one transaction, so
    // another connection sees either the old rows or the full new set.
    db.Exec("begin immediate");
    db.Exec("delete from p_qsgx");
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db.db, "insert into p_qsgx values (?, ?, ?, ?)", -1, &statement,
                           nullptr) != SQLITE_OK) {
        throw std::runtime_error(sqlite3_errmsg(db.db));
    }
    for (int i = firstCode; i < firstCode + count; ++i) {
        char code[16];
        // With i = 10 the code is "000010" and the name is kNames[2] followed by "10", as 10 % 8
        // is 2. Codes must not be negative, as i also picks the array element.
        std::snprintf(code, sizeof code, "%06d", i);
        const std::string name = std::string(kNames[i % 8]) + std::to_string(i);
        // code and name are gone after this pass, so SQLite takes its own copies; the literals
        // below last for the whole program and need none.
        sqlite3_bind_text(statement, 1, code, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(statement, 2, name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(statement, 3, "WSNX", -1, SQLITE_STATIC);
        sqlite3_bind_text(statement, 4, "QBVW", -1, SQLITE_STATIC);
        if (sqlite3_step(statement) != SQLITE_DONE) {
            // Finalizing first lets Db close the connection as the exception leaves, which rolls
            // back the open transaction.
            sqlite3_finalize(statement);
            throw std::runtime_error(sqlite3_errmsg(db.db));
        }
        // A statement that has been stepped must be reset before it takes new values.
        sqlite3_reset(statement);
    }
    sqlite3_finalize(statement);
    db.Exec("commit");
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv) {
    int toChild[2], fromChild[2];
    // Close-on-exec keeps the parent's pipe ends out of the child; otherwise it would hold the
    // write end of its own input and never see it end. The copies made by dup2 below do not carry
    // the flag.
    if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0) {
        throw std::runtime_error("cannot make a pipe");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    // posix_spawn does not search PATH, so argv[0] must be a path. It returns the error number
    // itself rather than setting errno, hence strerror(rc) below.
    const int rc = posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops the child's ends, so that reading out_ reports the end of output once the
    // child has closed its side.
    close(toChild[0]);
    close(fromChild[1]);
    in_ = toChild[1];
    out_ = fromChild[0];
    if (rc != 0) {
        // The destructor does not run when a constructor throws, so the remaining ends are closed
        // here.
        close(in_);
        close(out_);
        throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
    }
}

ChildProcess::~ChildProcess() {
    if (!waited_) {
        // A child nobody waited for is killed and then collected, so a failing test leaves neither
        // a running process nor a zombie.
        Kill(SIGKILL);
        Wait();
    }
    close(in_);
    close(out_);
}

// Bytes after the newline stay in buffered_ for the next call: if "a\nb" arrives, this gives "a"
// and keeps "b". False means a timeout, the end of output or an error. timeoutMs limits each wait
// for more bytes, not the whole call.
bool ChildProcess::ReadLine(std::string& line, int timeoutMs) {
    for (;;) {
        const size_t newline = buffered_.find('\n');
        if (newline != std::string::npos) {
            line = buffered_.substr(0, newline);
            buffered_.erase(0, newline + 1);
            return true;
        }
        pollfd ready{out_, POLLIN, 0};
        if (poll(&ready, 1, timeoutMs) <= 0) return false;
        char chunk[512];
        const ssize_t n = read(out_, chunk, sizeof chunk);
        if (n <= 0) return false;
        buffered_.append(chunk, static_cast<size_t>(n));
    }
}

void ChildProcess::WriteLine(const std::string& line) {
    const std::string text = line + "\n";
    if (write(in_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        throw std::runtime_error("cannot write to the child");
    }
}

void ChildProcess::Kill(int signal) {
    // Once the child has been collected its process id may belong to another process, so no signal
    // is sent.
    if (!waited_) kill(pid_, signal);
}

// Returns the raw wait status, not the exit code: exit 0 gives 0, exit 1 gives 256 and death by
// SIGKILL gives 9. Later calls return the stored status, as a child can be collected only once.
int ChildProcess::Wait() {
    if (!waited_) {
        while (waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
        }
        waited_ = true;
    }
    return status_;
}

}  // namespace proof
