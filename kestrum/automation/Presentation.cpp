// The stream presentation: one line per message, help topic or error.
#include "kestrum/automation/Presentation.h"

#include <iostream>

namespace kestrum {

Presentation::~Presentation() = default;

StreamPresentation::StreamPresentation() : out_(std::cerr) {}
StreamPresentation::StreamPresentation(std::ostream& out) : out_(out) {}
StreamPresentation::~StreamPresentation() = default;

void StreamPresentation::Line(std::string_view kind, std::string_view text) noexcept {
    try {
        out_ << "kestrum: " << kind << ": " << text << std::endl;
    } catch (...) {
        // A stream that fails loses the line; it must not take the caller down with it.
    }
}

void StreamPresentation::Alert(std::string_view message) noexcept {
    Line("alert", message);
}

void StreamPresentation::ShowHint(std::string_view message) noexcept {
    Line("hint", message);
}

void StreamPresentation::OpenHelp(const HelpRequest& request) noexcept {
    try {
        Line(request.exists ? "help" : "help topic not found", request.file.string());
    } catch (...) {
    }
}

void StreamPresentation::ReportError(std::string_view message) noexcept {
    Line("error", message);
}

}  // namespace kestrum
