// What the host shows its user: the module's messages, its help topics and the application's
// error report. The host hands them to a Presentation; the default one writes them to
// standard error, and the screen draws them in the browser.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>

namespace kestrum {

// A help topic the module asked for. The file need not exist; `Exists` says whether it does.
struct HelpRequest {
    std::filesystem::path folder;
    std::string topic;  // UTF-8, a plain file name
    std::filesystem::path file;
    bool exists = false;
};

class Presentation {
  public:
    virtual ~Presentation();

    // Every text is UTF-8. None of these may throw: a message that cannot be shown is lost
    // rather than turned into a second failure.
    // An input the module rejected (FuncStorage.alert).
    virtual void Alert(std::string_view message) noexcept = 0;
    // A save the module completed (FuncStorage.ShowHint).
    virtual void ShowHint(std::string_view message) noexcept = 0;
    virtual void OpenHelp(const HelpRequest& request) noexcept = 0;
    // An error that left one of the module's event handlers (the application's error report).
    virtual void ReportError(std::string_view message) noexcept = 0;
};

// Writes each item as one line to a stream (standard error by default).
class StreamPresentation : public Presentation {
  public:
    StreamPresentation();
    explicit StreamPresentation(std::ostream& out);
    ~StreamPresentation() override;

    void Alert(std::string_view message) noexcept override;
    void ShowHint(std::string_view message) noexcept override;
    void OpenHelp(const HelpRequest& request) noexcept override;
    void ReportError(std::string_view message) noexcept override;

  private:
    void Line(std::string_view kind, std::string_view text) noexcept;
    std::ostream& out_;
};

}  // namespace kestrum
