// Message boxes and notes of the screen, and the checks of a help topic before the page
// opens it.
#include "kestrum/screen/session/ScreenPresentation.h"

#include <algorithm>

#include "kestrum/screen/session/HelpTopic.h"

namespace kestrum::screen {

namespace {

// Keeps two queues for the page: boxes, which stay until they are dismissed and are offered one at
// a time from the front, and notes, of which the latest 64 are kept. Both number their entries
// upwards from 1, so a box can be answered by its id and a page can ask for the notes after the
// last one it saw. The noexcept methods swallow failures, so that reporting something does not
// throw into the code that reports it.
constexpr size_t kKeptNotes = 64;

// The topic as a path segment of a URL: every byte outside the unreserved characters is
// percent-encoded.
std::string UrlSegment(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string segment;
    // The bytes are taken as unsigned so that c >> 4 stays within 0 to 15 for bytes above 127. A
    // space, 0x20, becomes %20, and a slash becomes %2F and cannot split the segment.
    for (unsigned char c : text) {
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                                (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
                                c == '~';
        if (unreserved) {
            segment += static_cast<char>(c);
            continue;
        }
        segment += '%';
        segment += kHex[c >> 4];
        segment += kHex[c & 15];
    }
    return segment;
}

bool SameFolder(const std::filesystem::path& a, const std::filesystem::path& b) {
    std::error_code error;
    return std::filesystem::weakly_canonical(a, error) ==
           std::filesystem::weakly_canonical(b, error);
}

}  // namespace

ScreenPresentation::ScreenPresentation(std::filesystem::path helpFolder)
    : helpFolder_(std::move(helpFolder)) {}

ScreenPresentation::~ScreenPresentation() = default;

void ScreenPresentation::AddBox(BoxKind kind, std::string_view text) {
    try {
        boxes_.push_back(Box{++lastBox_, kind, std::string(text)});
    } catch (...) {
        // Out of memory: the box is lost rather than turned into a second failure.
    }
}

void ScreenPresentation::AddNote(NoteKind kind, std::string text, std::string url) {
    notes_.push_back(Note{++lastNote_, kind, std::move(text), std::move(url)});
    while (notes_.size() > kKeptNotes) notes_.pop_front();
}

void ScreenPresentation::Alert(std::string_view message) noexcept {
    AddBox(BoxKind::Alert, message);
}

void ScreenPresentation::ShowHint(std::string_view message) noexcept {
    try {
        AddNote(NoteKind::Hint, std::string(message), std::string());
    } catch (...) {
    }
}

void ScreenPresentation::OpenHelp(const HelpRequest& request) noexcept {
    try {
        // The checks run in order, folder, name, file, and the first that fails leaves an error
        // box with its own reason and no note.
        if (!SameFolder(request.folder, helpFolder_)) {
            AddBox(BoxKind::Error, "帮助文件夹“" + request.folder.string() +
                                       "”不是主机的帮助文件夹“" + helpFolder_.string() +
                                       "”，帮助主题“" + request.topic + "”不能打开。");
            return;
        }
        if (!IsPlainFileName(request.topic)) {
            AddBox(BoxKind::Error,
                   "帮助主题“" + request.topic + "”不是帮助文件夹中的文件名，不能打开。");
            return;
        }
        if (!ResolveHelpTopic(helpFolder_, request.topic)) {
            AddBox(BoxKind::Error, "找不到帮助主题“" + request.topic + "”：帮助文件夹“" +
                                       helpFolder_.string() + "”中没有这个文件。");
            return;
        }
        AddNote(NoteKind::Help, request.topic, "/help/" + UrlSegment(request.topic));
    } catch (...) {
    }
}

void ScreenPresentation::ReportError(std::string_view message) noexcept {
    // A box waiting behind the front one counts as open too. Once it is dismissed, the same text
    // makes a new box.
    const bool alreadyOpen = std::any_of(boxes_.begin(), boxes_.end(), [&](const Box& box) {
        return box.kind == BoxKind::Error && box.text == message;
    });
    if (!alreadyOpen) AddBox(BoxKind::Error, message);
}

// Unlike AddBox, this lets a failure through, because the caller needs a valid id to recognise the
// answer.
int ScreenPresentation::Ask(std::string_view text) {
    boxes_.push_back(Box{++lastBox_, BoxKind::Question, std::string(text)});
    return lastBox_;
}

bool ScreenPresentation::Dismiss(int id) {
    const auto box =
        std::find_if(boxes_.begin(), boxes_.end(), [&](const Box& b) { return b.id == id; });
    if (box == boxes_.end()) return false;
    boxes_.erase(box);
    return true;
}

std::vector<ScreenPresentation::Note> ScreenPresentation::NotesAfter(int since) const {
    std::vector<Note> notes;
    // Ids rise along the queue, so the result is oldest first. After 70 notes, ids 7 to 70 remain:
    // a since of 68 gives 69 and 70, and a since of 3 gives all 64.
    for (const Note& note : notes_) {
        if (note.id > since) notes.push_back(note);
    }
    return notes;
}

}  // namespace kestrum::screen
