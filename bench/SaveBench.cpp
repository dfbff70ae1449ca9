// The save round trip at 10,000 relations: the user presses the save button on a modified
// row (update, commit, reload, relocate), against a raw update, commit and fetch of every row
// (lean, read either way, and copying), each side on a copy of the database of its own; the
// floor is the faster lean side of the run. For reference, a raw side that fetches on a second
// connection, as the window must.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>

#include "bench/BenchRig.h"
#include "platform/ui/TForm.h"

namespace bench {
namespace {

constexpr int kSaveRows = 10000;
constexpr int kSavedRow = kSaveRows / 2;

// Where the raw side fetches the rows after its commit: on the connection that wrote, as the
// leanest program would, or, for reference, on a second connection, as the window does (its
// command's connection writes, its own reads), whose page cache the other's commit has made
// stale.
enum class FetchOn { Writer, OtherConnection };

// The raw side: the same update, its commit and a fetch of every row, on a connection as
// durable as the host's.
class RawSaver {
  public:
    // Without a lean read, the fetch copies every value out.
    RawSaver(const std::string& path, std::optional<LeanRead> lean,
             FetchOn fetchOn = FetchOn::Writer)
        : db_(path), reader_(path), lean_(lean), fetchOn_(fetchOn) {
        db_.Exec("PRAGMA journal_mode = WAL");
        db_.Exec("PRAGMA synchronous = FULL");
        std::snprintf(code_, sizeof code_, "%06d", kSavedRow + 1);
    }
    double Save(bool odd, Clock::time_point start) {
        const std::string update = std::string("update p_qsgx set relationname = '长女") + code_ +
                                   "', spell = '" + (odd ? "WSNXA" : "WSNX") +
                                   "', fivestrokes = '" + (odd ? "QBVWA" : "QBVW") +
                                   "' where relationcode = '" + code_ + "'";
        db_.Exec("BEGIN IMMEDIATE");
        db_.Exec(update.c_str());
        db_.Exec("COMMIT");
        sqlite3* fetch = fetchOn_ == FetchOn::Writer ? db_.db : reader_.db;
        int rows = 0;
        if (!lean_) {
            const CopiedRows copied = CopyingFetch(fetch);
            rows = copied.Rows();
        } else {
            uint64_t checksum = 0;
            rows = LeanFetch(fetch, &checksum, *lean_);
            benchmark::DoNotOptimize(checksum);
        }
        const double seconds = SecondsSince(start);
        if (rows != kSaveRows) throw std::runtime_error("wrong row count");
        return seconds;
    }

  private:
    RawDb db_;
    RawDb reader_;
    std::optional<LeanRead> lean_;
    FetchOn fetchOn_;
    char code_[16];
};

// The window's save: the user has typed new codes and presses the save button.
class WindowSaver {
  public:
    explicit WindowSaver(const std::string& path)
        : shown_(std::make_shared<proof::RecordingPresentation>()),
          host_(proof::HostSettings(path), shown_),
          window_(host_.Open()),
          user_(window_) {}
    ~WindowSaver() { host_.Close(window_); }
    WindowSaver(const WindowSaver&) = delete;
    WindowSaver& operator=(const WindowSaver&) = delete;
    // Untimed: the modification typed, up to the focus on the save button.
    void Prepare(bool odd) {
        user_.EnterModification(kSavedRow, odd ? "WSNXA" : "WSNX", odd ? "QBVWA" : "QBVW");
        hints_ = shown_->hints.size();
        if (user_.FocusedControl() != "But_sav") throw std::runtime_error("not at the save button");
    }
    double Save(Clock::time_point start) {
        user_.PressSave();
        const double seconds = SecondsSince(start);
        // The success hint shown and the saved row focused again.
        if (shown_->hints.size() != hints_ + 1 || user_.FocusedRow() != kSavedRow) {
            throw std::runtime_error("the save did not complete");
        }
        return seconds;
    }

  private:
    std::shared_ptr<proof::RecordingPresentation> shown_;
    proof::HostRig host_;
    plat::TForm* window_;
    proof::WindowUser user_;
    size_t hints_ = 0;
};

std::string CopyOf(const std::string& name) {
    const std::string copy = Scratch() / name;
    std::filesystem::copy_file(DatabaseOf(kSaveRows), copy,
                               std::filesystem::copy_options::overwrite_existing);
    return copy;
}

void BM_Save(benchmark::State& state) {
    WindowSaver window(CopyOf("save-window.db"));
    RawSaver leanText(CopyOf("save-lean-text.db"), LeanRead::ColumnText);
    RawSaver leanValue(CopyOf("save-lean-value.db"), LeanRead::ValueText);
    RawSaver copying(CopyOf("save-copying.db"), std::nullopt);
    RawSaver apart(CopyOf("save-lean-apart.db"), LeanRead::ValueText, FetchOn::OtherConnection);
    bool odd = false;
    Turns turns;
    turns.names = {"window", "lean_text", "lean_value", "copying", "lean_apart"};
    turns.floors = {1, 2};
    turns.prepare = [&](int iteration) {
        odd = iteration % 2 != 0;
        window.Prepare(odd);
    };
    turns.sides = {[&](Clock::time_point start) { return window.Save(start); },
                   [&](Clock::time_point start) { return leanText.Save(odd, start); },
                   [&](Clock::time_point start) { return leanValue.Save(odd, start); },
                   [&](Clock::time_point start) { return copying.Save(odd, start); },
                   [&](Clock::time_point start) { return apart.Save(odd, start); }};
    try {
        TimeInTurns(state, turns);
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
    }
}
const bool registered = RegisterTurns("BM_Save", BM_Save, kSaveRows, 101);

const bool figures[] = {
    RegisterFigure({"save-10k",
                    "save round trip at 10,000, window / raw update, commit, faster lean fetch",
                    "BM_Save/10000", "ratio", 1.25, "x", "1.47x"}),
    RegisterNote({"", "save round trip at 10,000, window / raw with a lean fetch by column text",
                  "BM_Save/10000", "ratio_lean_text", 0, "x", ""}),
    RegisterNote({"", "save round trip at 10,000, window / raw with a lean fetch by column value",
                  "BM_Save/10000", "ratio_lean_value", 0, "x", ""}),
    RegisterNote({"", "save round trip at 10,000, window / raw with a copying fetch",
                  "BM_Save/10000", "ratio_copying", 0, "x", ""}),
    RegisterNote({"",
                  "save round trip at 10,000, window / raw with the fetch on a second connection",
                  "BM_Save/10000", "ratio_lean_apart", 0, "x", ""}),
    RegisterNote(
        {"", "save round trip at 10,000, window", "BM_Save/10000", "window_ms", 0, "ms", ""}),
};

}  // namespace
}  // namespace bench
