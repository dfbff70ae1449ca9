// Helpers of the host's tests: the real input codes and databases of their own on the
// PostgreSQL test server, beside the temporary folders and the recording presentation that
// every suite shares.
#pragma once

#include <memory>
#include <string>

#include "kestrum/codes/InputCodes.h"
#include "tests/support/RecordingPresentation.h"
#include "tests/support/TempDir.h"

namespace kestrum::test {

using pelmora::test::RecordingPresentation;
using pelmora::test::TempDir;

// The codes of the Debian dictionaries, read once per test program.
std::shared_ptr<const InputCodes> Codes();

// The connection string of the test server's "postgres" database, written by
// scripts/pg-test-server start; empty when no test server is running.
std::string PgAdminConnection();

// A database of its own on the test server, dropped at the end.
class PgTestDatabase {
  public:
    explicit PgTestDatabase(const std::string& admin);
    ~PgTestDatabase();
    PgTestDatabase(const PgTestDatabase&) = delete;
    PgTestDatabase& operator=(const PgTestDatabase&) = delete;
    std::string Connection() const { return admin_ + " dbname=" + name_; }

  private:
    std::string admin_;
    std::string name_;
};

}  // namespace kestrum::test
