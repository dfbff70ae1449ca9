// proof_save_driver: one user making saves through the host's real objects, for the crash
// and concurrency proofs, which run it as a child process.
//   proof_save_driver DATABASE RECORD FIRST_CODE SAVES [BUSY_MS] [--wait]
// It opens the relation window over DATABASE (an SQLite file or a PostgreSQL connection
// string), prints "ready", with --wait reads one line from standard input, and then saves
// until it has made SAVES saves: it inserts relation FIRST_CODE through the add handler,
// modifies it, inserts FIRST_CODE + 1, and so on. After a save that failed it presses save
// again, as the window lets its user do without typing anything anew. Each outcome is one
// line of RECORD, tab-separated:
//   ok      insert|modify CODE NAME SPELL FIVE   the host showed the success message; the
//                                                line is written and fsync'd at that moment
//   written insert|modify CODE NAME SPELL FIVE MESSAGE   the error report said the change was
//                                                written but could not be checked
//   failed  insert|modify CODE NAME SPELL FIVE MESSAGE   the error report showed MESSAGE
//   silent  insert|modify CODE NAME SPELL FIVE   neither was shown
//   misplaced modify ...                         the saved relation was not the focused row
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "platform/ui/TApplication.h"
#include "tests/proof/ProofRig.h"
#include "tests/proof/SavePlan.h"

namespace {

using proof::Relation;

class Record {
  public:
    explicit Record(const std::string& path)
        : fd_(open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644)) {
        if (fd_ < 0) {
            std::perror(path.c_str());
            std::exit(2);
        }
    }
    ~Record() { close(fd_); }

    // One whole line in one write, on the disk before it returns.
    void Line(const std::string& text) noexcept {
        const std::string line = text + "\n";
        if (write(fd_, line.data(), line.size()) != static_cast<ssize_t>(line.size()) ||
            fsync(fd_) != 0) {
            std::perror("record");
            std::_Exit(2);
        }
    }

  private:
    int fd_;
};

std::string OneLine(std::string text) {
    for (char& c : text) {
        if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    }
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::cerr
            << "usage: proof_save_driver DATABASE RECORD FIRST_CODE SAVES [BUSY_MS] [--wait]\n";
        return 2;
    }
    const std::string database = argv[1];
    Record record(argv[2]);
    const int firstCode = std::atoi(argv[3]);
    const int saves = std::atoi(argv[4]);
    const int busyMs = argc > 5 && argv[5][0] != '-' ? std::atoi(argv[5]) : 5000;
    const bool wait = std::string(argv[argc - 1]) == "--wait";

    try {
        auto shown = std::make_shared<proof::RecordingPresentation>();
        std::string pending;  // the outcome line of the save under way, without its status
        shown->onHint = [&](std::string_view) {
            record.Line("ok\t" + (pending.empty() ? std::string("unexpected") : pending));
        };
        proof::HostRig host(proof::HostSettings(database, busyMs), shown);
        plat::TForm* window = host.Open();
        proof::WindowUser user(window);
        if (!shown->errors.empty()) {
            std::cerr << "start-up failed: " << shown->errors.front() << '\n';
            return 3;
        }
        std::cout << "ready" << std::endl;
        if (wait) {
            std::string go;
            std::getline(std::cin, go);
        }

        // Runs one save and records its outcome; true when the host showed its success.
        auto save = [&](const char* kind, const Relation& r) {
            pending = std::string(kind) + "\t" + proof::SaveFields(r);
            const size_t hints = shown->hints.size();
            const size_t errors = shown->errors.size();
            user.PressSave();
            bool succeeded = shown->hints.size() > hints;
            if (!succeeded && shown->errors.size() > errors &&
                shown->errors.back().find("已写入数据库") != std::string::npos) {
                // Written, and the window has left the editing mode: nothing to press again.
                record.Line("written\t" + pending + "\t" + OneLine(shown->errors.back()));
                succeeded = true;
            } else if (!succeeded) {
                record.Line(shown->errors.size() > errors
                                ? "failed\t" + pending + "\t" + OneLine(shown->errors.back())
                                : "silent\t" + pending);
            }
            pending.clear();
            return succeeded;
        };

        // After a failed save the window keeps the mode and the typed values, so the user
        // presses save again; each press counts as a save.
        bool insertion = true, retry = false;
        Relation relation;
        for (int made = 0, code = firstCode; made < saves; ++made) {
            if (!retry) {
                if (insertion) {
                    relation = proof::InsertedRelation(code);
                    user.EnterInsertion(relation);
                } else {
                    // The saved relation is the focused row after the reload.
                    const int row = user.FocusedRow();
                    if (row < 0 || user.RowCode(row) != relation.code) {
                        record.Line("misplaced\tmodify\t" + proof::SaveFields(relation));
                        return 1;
                    }
                    relation = proof::ModifiedRelation(code);
                    user.EnterModification(row, relation.spell, relation.five);
                }
            }
            retry = !save(insertion ? "insert" : "modify", relation);
            if (retry) continue;
            if (!insertion) ++code;
            insertion = !insertion;
        }
        host.Close(window);
    } catch (const std::exception& error) {
        std::cerr << "proof_save_driver: " << error.what() << '\n';
        return 1;
    }
    return 0;
}
