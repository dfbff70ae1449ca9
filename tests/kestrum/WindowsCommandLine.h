// What starting a program on Windows needs, shared by the tests' program runners
// (ProgramRun_win.cpp, tools/ToolRuns_win.cpp): a command line the C run-time parses back into
// the same words, an environment block with changes made, and the start itself.
#pragma once

#include <string>
#include <vector>

namespace kestrum::test {

// The program and its arguments as one command line, each word quoted where it needs it.
std::wstring CommandLine(const std::string& program, const std::vector<std::string>& args);

// This process's environment with the changes made ("NAME=value" sets, "NAME" removes), as
// CreateProcessW takes it with CREATE_UNICODE_ENVIRONMENT.
std::vector<wchar_t> EnvironmentBlock(const std::vector<std::string>& changes);

// Starts the program with those arguments and environment changes, without a console window,
// its standard input, output and error on the three handles given (inheritable HANDLEs).
// Returns the process's HANDLE, which the caller closes, or nullptr: then GetLastError tells
// why.
void* StartProgram(const std::string& program, const std::vector<std::string>& args,
                   const std::vector<std::string>& environmentChanges, void* in, void* out,
                   void* err);

// The text with every CRLF taken back to LF.
std::string WithoutCarriageReturns(std::string text);

}  // namespace kestrum::test
