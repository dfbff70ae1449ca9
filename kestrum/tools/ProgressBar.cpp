// Drawing the bar: a carriage return and the whole line again, at most once a percent.
#include "kestrum/tools/ProgressBar.h"

#include <ostream>

namespace kestrum {

namespace {
// Redraws one terminal line in place as work advances: Advance skips calls that leave the
// percentage unchanged, and open_ records whether a drawn line still needs its newline from Finish
// or the destructor.
constexpr int kWidth = 30;
}

ProgressBar::ProgressBar(std::ostream& out, bool shown, std::string label, size_t total)
    : out_(out), shown_(shown), label_(std::move(label)), total_(total) {}

ProgressBar::~ProgressBar() {
    if (open_) out_ << '\n' << std::flush;
}

void ProgressBar::Advance(size_t done) {
    if (!shown_) return;
    const int percent = total_ == 0 ? 100 : static_cast<int>(done * 100 / total_);
    if (percent == percent_) return;
    Draw(done);
}

void ProgressBar::Finish() {
    if (!shown_) return;
    Draw(total_);
    out_ << '\n' << std::flush;
    open_ = false;
}

void ProgressBar::Draw(size_t done) {
    percent_ = total_ == 0 ? 100 : static_cast<int>(done * 100 / total_);
    // Both divisions round down: 3 of 7 gives 42 percent and 12 of the 30 marks.
    const int filled = percent_ * kWidth / 100;
    out_ << '\r' << label_ << " [" << std::string(filled, '#') << std::string(kWidth - filled, ' ')
         << "] " << percent_ << "% " << done << '/' << total_ << std::flush;
    open_ = true;
}

}  // namespace kestrum
