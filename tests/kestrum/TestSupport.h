// Helpers of the host's tests: temporary folders, the real input codes, databases of their
// own on the PostgreSQL test server, and a presentation that records what it was shown.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "kestrum/codes/InputCodes.h"
#include "kestrum/automation/Presentation.h"

namespace kestrum::test {

// A new folder under the system's temporary folder, removed with its contents at the end.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& Path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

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

// Records each item as "kind: text", in order.
class RecordingPresentation : public Presentation {
  public:
    void Alert(std::string_view message) noexcept override { Add("alert", message); }
    void ShowHint(std::string_view message) noexcept override { Add("hint", message); }
    void OpenHelp(const HelpRequest& request) noexcept override {
        Add(request.exists ? "help" : "missing help", request.file.string());
    }
    void ReportError(std::string_view message) noexcept override { Add("error", message); }

    std::vector<std::string> items;

  private:
    void Add(std::string_view kind, std::string_view text) {
        items.push_back(std::string(kind) + ": " + std::string(text));
    }
};

}  // namespace kestrum::test
