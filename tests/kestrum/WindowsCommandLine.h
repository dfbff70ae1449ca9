// What starting a program on Windows needs, shared by the tests' program runners
// (ProgramRun_win.cpp, tools/ToolRuns_win.cpp): a command line the C run-time parses back into
// the same words, and an environment block with changes made.
#pragma once

#include <string>
#include <vector>

namespace kestrum::test {

// The program and its arguments as one command line, each word quoted where it needs it.
std::wstring CommandLine(const std::string& program, const std::vector<std::string>& args);

// This process's environment with the changes made ("NAME=value" sets, "NAME" removes), as
// CreateProcessW takes it with CREATE_UNICODE_ENVIRONMENT.
std::vector<wchar_t> EnvironmentBlock(const std::vector<std::string>& changes);

// The text with every CRLF taken back to LF.
std::string WithoutCarriageReturns(std::string text);

}  // namespace kestrum::test
