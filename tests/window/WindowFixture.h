// The relation window over a small real SQLite database, reached through the host's real
// DataCtl (wrapped to record the statements), with a recording FuncStorage.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "forms/Frm_RelationSet/TForm1.h"
#include "module/ModuleState.h"
#include "platform/automation/OleRegistry.h"
#include "platform/ui/TApplication.h"
#include "tests/common/TestText.h"
#include "tests/support/RecordingDataCtl.h"
#include "tests/support/Relation.h"
#include "tests/support/TempDir.h"
#include "tests/window/RecordingFuncStorage.h"

// The host's DataCtl over the SQLite file at path.
plat::DispatchPtr MakeHostDataCtl(const std::string& path);

using pelmora::test::Relation;

class RelationWindow : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Rows written straight into the database file, before or while the window is open.
    void Seed(const std::vector<Relation>& rows);
    void Exec(const std::string& sql);
    std::vector<Relation> Stored();

    // Creates and shows the window.
    void Open();

    // ---- What the user does
    void Key(uint16_t key, plat::TShiftState shift = 0) { form->UserKeyDown(key, shift); }
    void Enter() { Key(plat::VK_RETURN); }
    // Replaces the focused edit's text as a user typing it would (select all, then type).
    void Type(const std::string& utf8);
    void DblClickRow(int row) { form->Tlst_Relation->UserDblClickRow(row); }
    void ClickRow(int row) { form->Tlst_Relation->UserClickRow(row); }
    // Runs a handler as the platform runs it, errors going to the error report.
    template <class F>
    void Run(F&& f) {
        plat::RunGuarded(form, f);
    }

    // ---- What the user sees
    std::vector<std::string> ListCodes() const;
    std::string Text(const plat::TEdit* edit) const { return U8(edit->Text()); }
    std::string FocusedName() const;
    // The calls of the window's DataCtls, whichever object they went to, that start with prefix
    // ("OpenSql", "ExecSql update p_qsgx ...").
    int SqlCount(const std::string& prefix) const;

    // Made in SetUp and removed in TearDown, so that a test that starts over has a new one.
    std::optional<pelmora::test::TempDir> dir;
    std::string dbPath;
    plat::DispatchPtr funcsObject;
    RecordingFuncStorage* funcs = nullptr;
    // Every call of the window's DataCtls: data.log; data.after runs after each completed
    // call with the member's name.
    pelmora::test::RecordingDataCtl::Script data;
    std::vector<std::string> errors;
    pelmora::TForm1* form = nullptr;
};
