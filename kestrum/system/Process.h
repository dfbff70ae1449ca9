// What the host asks of the system about the running process: its number, its program
// file, its user, its random source, whether a terminal shows its errors, and its command
// line and console. Process_posix.cpp and Process_win.cpp implement it.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace kestrum::system {

// The process's number, for the names of temporary files.
unsigned long ProcessId();

// The running program's own file; empty when the system does not tell.
std::filesystem::path ExecutablePath();

// The name the system knows the user running the host by (UTF-8): the login, or a
// description of the account when it has no name.
std::string UserName();

// Fills the bytes from the system's random source. Raises std::runtime_error when it fails.
void RandomBytes(unsigned char* bytes, size_t size);

// Whether the standard error stream goes to a terminal (a progress bar is shown there).
bool StandardErrorIsTerminal();

// The command line as UTF-8 strings, whatever code page the system handed main its
// arguments in, and the console set up to show UTF-8 output. Built once, first in main;
// Argv() stays valid as long as this object.
class ProgramArguments {
  public:
    ProgramArguments(int argc, char** argv);
    int Argc() const { return static_cast<int>(pointers_.size()) - 1; }
    char** Argv() { return pointers_.data(); }

  private:
    std::vector<std::string> arguments_;
    std::vector<char*> pointers_;  // ends in a null pointer, as argv does
};

}  // namespace kestrum::system
