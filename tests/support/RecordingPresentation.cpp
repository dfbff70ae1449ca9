// The recording presentation: each item kept twice, in the run's order and under its kind.
#include "tests/support/RecordingPresentation.h"

namespace pelmora::test {

// Copies each message into strings of its own, first through Add into the shared list and then
// into the list of its kind, so the views passed in need not outlive the call.
void RecordingPresentation::Alert(std::string_view message) noexcept {
    Add("alert", message);
    alerts.emplace_back(message);
}

void RecordingPresentation::ShowHint(std::string_view message) noexcept {
    Add("hint", message);
    hints.emplace_back(message);
    if (onHint) onHint(message);
}

void RecordingPresentation::OpenHelp(const kestrum::HelpRequest& request) noexcept {
    Add(request.exists ? "help" : "missing help", request.file.string());
    help.push_back(request.file.string());
}

void RecordingPresentation::ReportError(std::string_view message) noexcept {
    Add("error", message);
    errors.emplace_back(message);
    if (onError) onError(message);
}

// The kind is made a std::string first because the joining needs an owning left side; "hint" and
// "a" give "hint: a".
void RecordingPresentation::Add(std::string_view kind, std::string_view text) {
    items.push_back(std::string(kind) + ": " + std::string(text));
}

}  // namespace pelmora::test
