// A presentation that keeps everything the host showed its user, for the tests that check
// the messages of a run: all items in order, and each kind on its own.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "kestrum/automation/Presentation.h"

namespace pelmora::test {

class RecordingPresentation : public kestrum::Presentation {
  public:
    void Alert(std::string_view message) noexcept override;
    void ShowHint(std::string_view message) noexcept override;
    void OpenHelp(const kestrum::HelpRequest& request) noexcept override;
    void ReportError(std::string_view message) noexcept override;

    // Every item in order as "<kind>: <text>", the kinds "alert", "hint", "help" (for a help
    // file that exists), "missing help" and "error"; a help item's text is the file asked for.
    std::vector<std::string> items;
    // The same items by kind, their texts alone (UTF-8); help holds every file asked for.
    std::vector<std::string> alerts, hints, errors, help;
    // When set, run after a hint or an error has been kept, with its text. They must not
    // throw.
    std::function<void(std::string_view)> onHint, onError;

  private:
    void Add(std::string_view kind, std::string_view text);
};

}  // namespace pelmora::test
