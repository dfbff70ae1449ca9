// The window test fixture.
#include "tests/window/WindowFixture.h"

using namespace plat;

// Gives each test its own database file, a recording host and a list of reported errors, then lets
// it drive the real window. SetUp registers the two OLE classes the window is to find, and Open
// creates the form, which the typing and reading helpers need. Exec, Seed and Stored go round the
// window with short-lived SQLite connections of their own. TearDown takes everything down again.
void RelationWindow::SetUp() {
    dir.emplace("pelmora-window");
    dbPath = (*dir / "kestrum.db").string();
    Exec(
        "create table p_qsgx (relationcode varchar(6) primary key, relationname varchar(40), "
        "spell varchar(5), fivestrokes varchar(5))");

    funcs = new RecordingFuncStorage;
    // The same object is handed out on every request, so a test can set it up through funcs before
    // Open and read its counts later.
    funcsObject = DispatchPtr(funcs);
    RegisterOleClass("Kestrum.FuncStorage", [this] { return funcsObject; });
    RegisterOleClass("Kestrum.DataCtl", [this] {
        // Each request makes a new DataCtl, but all write to the one data script.
        return DispatchPtr(new pelmora::test::RecordingDataCtl(data, MakeHostDataCtl(dbPath)));
    });
    Application->OnException = [this](TObject*, const std::exception& e) {
        errors.push_back(e.what());
    };
}

// Deletes the form while the module state and classes still exist, and the directory last. form,
// errors and data.log are not reset, so a test that calls SetUp again must set form to null first.
void RelationWindow::TearDown() {
    delete form;
    pelmora::ReleaseModuleState();
    UnregisterOleClass("Kestrum.FuncStorage");
    UnregisterOleClass("Kestrum.DataCtl");
    // The handler captures this fixture, which GoogleTest destroys after the test.
    Application->OnException = nullptr;
    funcsObject = DispatchPtr();
    dir.reset();
}

void RelationWindow::Exec(const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open(dbPath.c_str(), &db));
    // Waits up to 2 seconds for a lock held by another connection, such as the window's.
    sqlite3_busy_timeout(db, 2000);
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    const std::string message = error ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    // Checked after the close, since a failed ASSERT returns at once.
    ASSERT_EQ(SQLITE_OK, rc) << message << " in " << sql;
}

// Stores the text as given, blanks included. A duplicate code breaks the primary key and is
// reported, and the remaining rows are still tried.
void RelationWindow::Seed(const std::vector<Relation>& rows) {
    sqlite3* db = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open(dbPath.c_str(), &db));
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(SQLITE_OK,
              sqlite3_prepare_v2(db, "insert into p_qsgx values (?, ?, ?, ?)", -1, &stmt, nullptr));
    for (const Relation& r : rows) {
        const std::string* values[] = {&r.code, &r.name, &r.spell, &r.five};
        for (int i = 0; i < 4; ++i) {
            sqlite3_bind_text(stmt, i + 1, values[i]->c_str(), -1, SQLITE_TRANSIENT);
        }
        EXPECT_EQ(SQLITE_DONE, sqlite3_step(stmt)) << sqlite3_errmsg(db);
        sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
}

// Sorted by code, so comparisons don't depend on insertion order; NULL reads as an empty string.
std::vector<Relation> RelationWindow::Stored() {
    std::vector<Relation> rows;
    sqlite3* db = nullptr;
    EXPECT_EQ(SQLITE_OK, sqlite3_open(dbPath.c_str(), &db));
    sqlite3_stmt* stmt = nullptr;
    EXPECT_EQ(SQLITE_OK, sqlite3_prepare_v2(db,
                                            "select relationcode, relationname, spell, "
                                            "fivestrokes from p_qsgx order by relationcode",
                                            -1, &stmt, nullptr));
    auto text = [&](int i) {
        const unsigned char* t = sqlite3_column_text(stmt, i);
        return t ? std::string(reinterpret_cast<const char*>(t)) : std::string();
    };
    while (sqlite3_step(stmt) == SQLITE_ROW) rows.push_back({text(0), text(1), text(2), text(3)});
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return rows;
}

void RelationWindow::Open() {
    form = new pelmora::TForm1(Application);
    form->Show();
}

void RelationWindow::Type(const std::string& utf8) {
    auto* edit = dynamic_cast<TCustomEdit*>(form->ActiveControl());
    ASSERT_NE(nullptr, edit) << "no edit has the focus";
    edit->SelectAll();
    // Typing nothing would leave the selected text in place, so Delete clears it.
    if (utf8.empty()) {
        Key(VK_DELETE);
    } else {
        form->UserTypeText(GB(utf8));
    }
}

std::vector<std::string> RelationWindow::ListCodes() const {
    std::vector<std::string> codes;
    for (int i = 0; i < form->Tlst_Relation->Count(); ++i) {
        codes.push_back(U8(form->Tlst_Relation->Items(i)->GetString(0)));
    }
    return codes;
}

std::string RelationWindow::FocusedName() const {
    return form->ActiveControl() ? form->ActiveControl()->Name : std::string("(none)");
}

int RelationWindow::SqlCount(const std::string& prefix) const {
    int n = 0;
    // CallOf drops the object number, as in "#1 CloseSql", so the prefix meets the call itself.
    for (const auto& entry : data.log) n += pelmora::test::CallOf(entry).starts_with(prefix);
    return n;
}
