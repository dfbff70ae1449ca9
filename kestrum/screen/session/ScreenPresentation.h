// The screen's presentation: what the module and the application report becomes message
// boxes that the page shows modally, and passing notes (a completed save's hint, a help
// topic to open) that the page picks up with its next answer. Nothing here blocks: a box is
// recorded and the handler that raised it runs on. Used on the user-interface thread only.
#pragma once

#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "kestrum/automation/Presentation.h"

namespace kestrum::screen {

class ScreenPresentation : public Presentation {
  public:
    // A question has two buttons, 确定 and 取消; the others one, 确定.
    enum class BoxKind { Alert, Error, Question };
    struct Box {
        int id = 0;
        BoxKind kind = BoxKind::Alert;
        std::string text;  // UTF-8
    };
    enum class NoteKind { Hint, Help };
    struct Note {
        int id = 0;
        NoteKind kind = NoteKind::Hint;
        std::string text;  // the hint, or the help topic
        std::string url;   // of a help topic, relative to the screen's root
    };

    // Help topics open only from this folder.
    explicit ScreenPresentation(std::filesystem::path helpFolder);
    ~ScreenPresentation() override;

    void Alert(std::string_view message) noexcept override;
    void ShowHint(std::string_view message) noexcept override;
    // A topic outside the help folder, or one that does not exist there, is refused with an
    // error box that says why.
    void OpenHelp(const HelpRequest& request) noexcept override;
    // While an error box with the same text is open, a repeated report adds nothing.
    void ReportError(std::string_view message) noexcept override;

    // The box the user must answer first, or none. While there is one, no input reaches
    // the windows.
    const Box* OpenBox() const { return boxes_.empty() ? nullptr : &boxes_.front(); }
    // Opens a question of the host's own; the id tells its answer apart (Dismiss).
    int Ask(std::string_view text);
    // Closes the box; false when no open box has that id.
    bool Dismiss(int id);

    // The notes after the one whose id is since, oldest first. Only the latest notes are
    // kept, enough for any page that asks at least once per user action.
    std::vector<Note> NotesAfter(int since) const;
    // The id of the latest note; 0 before the first.
    int LastNote() const { return lastNote_; }

  private:
    void AddBox(BoxKind kind, std::string_view text);
    void AddNote(NoteKind kind, std::string text, std::string url);

    std::filesystem::path helpFolder_;
    std::deque<Box> boxes_;
    std::deque<Note> notes_;
    int lastBox_ = 0;
    int lastNote_ = 0;
};

}  // namespace kestrum::screen
