// A progress bar for long work, drawn on one line of a terminal.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>

namespace kestrum {

// Lines of a file above which import shows its progress.
inline constexpr size_t kProgressLines = 5000;

class ProgressBar {
  public:
    // Draws nothing unless `shown`: a bar belongs on a terminal, never in a file or a pipe.
    ProgressBar(std::ostream& out, bool shown, std::string label, size_t total);
    // Ends the line if Finish was not called (the work failed).
    ~ProgressBar();
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    // `done` of the total are done; the bar is redrawn when its percentage changed.
    void Advance(size_t done);
    // Draws the full bar and ends its line.
    void Finish();

  private:
    void Draw(size_t done);

    std::ostream& out_;
    bool shown_;
    std::string label_;
    size_t total_;
    int percent_ = -1;
    bool open_ = false;
};

}  // namespace kestrum
