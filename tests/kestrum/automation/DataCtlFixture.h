// The host's automation objects over a fresh relation table, on SQLite or on the PostgreSQL
// test server (skipped when ctest started none), for the DataCtl suites.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "kestrum/automation/AutomationServer.h"
#include "kestrum/automation/HostContext.h"
#include "kestrum/database/RelationTable.h"
#include "tests/kestrum/TestSupport.h"

namespace kestrum::test {

// Runs each test against the backend its parameter names. SetUp points the settings at a private
// database, seeds it, and builds the context and the server last, so the first object a test
// creates finds the table filled. The static helpers reach the objects by name through the
// automation layer, as a module would.
class DataCtlOnBackend : public ::testing::TestWithParam<Backend> {
  protected:
    void SetUp() override {
        settings_ = DefaultSettings(HostPaths::FromEnvironment());
        // Short, so that a statement that meets a lock gives up quickly instead of holding up the
        // suite.
        settings_.busyTimeoutMs = 20;
        if (GetParam() == Backend::Postgres) {
            const std::string admin = PgAdminConnection();
            // GTEST_SKIP returns from SetUp at once: the context and the server stay null, and the
            // test body does not run.
            if (admin.empty())
                GTEST_SKIP() << "no PostgreSQL test server is running (ctest starts one)";
            pg_ = std::make_unique<PgTestDatabase>(admin);
            settings_.database = pg_->Connection();
        } else {
            settings_.database = (dir_ / "kestrum.db").string();
        }
        SetUpDatabase(Database(), *Codes());
        context_ = std::make_shared<HostContext>(settings_, Codes());
        server_ = std::make_unique<AutomationServer>(context_);
    }

    DatabaseSettings Database() const { return {settings_.database, settings_.busyTimeoutMs}; }

    static plat::Variant NewDataCtl() { return plat::CreateOleObject("Kestrum.DataCtl"); }

    static void Exec(const plat::Variant& ctl, const std::string& sql) {
        plat::Variant text = plat::Variant::FromUtf8(sql);
        plat::OleCall(ctl, "ExecSql", {plat::Variant::Ref(text)});
    }

    // Members go in reverse order: the server and the context before the database and the folder
    // they work on.
    TempDir dir_;
    std::unique_ptr<PgTestDatabase> pg_;
    Settings settings_;
    std::shared_ptr<HostContext> context_;
    std::unique_ptr<AutomationServer> server_;
};

}  // namespace kestrum::test
