// kestrum-host in a process of its own on Windows: CreateProcessW with its standard streams on
// files, and its peak working set (GetProcessMemoryInfo) once it ended. Windows gives a
// program no terminal a test could read, so nothing runs on one here.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// The headers below need windows.h's types: it comes first, in a block of its own.

#include <psapi.h>

#include <stdexcept>

#include "ToolRuns.h"
#include "kestrum/system/WideText.h"
#include "tests/kestrum/WindowsCommandLine.h"

namespace kestrum::test {

namespace {

// Starts the built kestrum-host as a child process, collects how it ended, and converts test text
// to other encodings. The constructor gives the child inheritable handles to an input file and two
// output files named after a counter. Running polls without waiting, while Wait blocks; both go
// through Reap, which stores the exit status and peak memory once and then sets process_ to -1.
// Output is read back from the files, so a result is complete only after the child has ended.
HANDLE Inherited(const std::filesystem::path& file, bool write) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    return CreateFileW(file.c_str(), write ? GENERIC_WRITE : GENERIC_READ,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                       write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

HostProcess::HostProcess(const std::filesystem::path& folder, const std::vector<std::string>& args,
                         const std::filesystem::path& input,
                         const std::vector<std::string>& environment) {
    // Numbers the output files, host-0, host-1 and so on, so that several runs in one folder do
    // not overwrite each other's output.
    static int counter = 0;
    const std::string stem = "host-" + std::to_string(counter++);
    out_ = folder / (stem + ".out");
    err_ = folder / (stem + ".err");
    // With no input file the child reads from the NUL device, which gives end of file at once
    // instead of waiting for input.
    const HANDLE in = Inherited(input.empty() ? std::filesystem::path(L"NUL") : input, false);
    const HANDLE out = Inherited(out_, true);
    const HANDLE err = Inherited(err_, true);
    const HANDLE process =
        StartProgram(KESTRUM_HOST_PATH, args, ChildEnvironmentChanges(environment), in, out, err);
    // These copies are closed before the check for failure below, so they are released whether or
    // not the program started.
    for (HANDLE handle : {in, out, err}) {
        if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
    if (!process) throw std::runtime_error("cannot start " KESTRUM_HOST_PATH);
    process_ = reinterpret_cast<std::intptr_t>(process);
}

// A program still running is waited for, so destruction can block until it ends.
HostProcess::~HostProcess() {
    if (process_ != -1) Wait();
}

void HostProcess::Reap(bool wait) {
    const HANDLE process = reinterpret_cast<HANDLE>(process_);
    // With a timeout of 0 the wait fails while the program runs; returning here leaves process_
    // set, which Running reports as true.
    if (WaitForSingleObject(process, wait ? INFINITE : 0) != WAIT_OBJECT_0) return;
    DWORD status = 0;
    status_ = GetExitCodeProcess(process, &status) ? static_cast<int>(status) : -1;
    PROCESS_MEMORY_COUNTERS memory{};
    if (GetProcessMemoryInfo(process, &memory, sizeof memory))
        peakKiB_ = static_cast<long>(memory.PeakWorkingSetSize / 1024);
    CloseHandle(process);
    // Marks the process as collected, so a second Wait returns the stored status and does not use
    // the closed handle.
    process_ = -1;
}

bool HostProcess::Running() {
    if (process_ == -1) return false;
    Reap(false);
    return process_ != -1;
}

Outcome HostProcess::Wait() {
    if (process_ != -1) Reap(true);
    return {status_, WithoutCarriageReturns(ReadFile(out_)),
            WithoutCarriageReturns(ReadFile(err_))};
}

std::string EncodeText(std::string_view utf8, const char* encoding) {
    const std::wstring wide = system::Widen(utf8);
    const std::string name(encoding);
    if (name == "UTF-16LE" || name == "UTF-16BE") {
        std::string out;
        for (const wchar_t unit : wide) {
            // Splits each 16-bit unit into bytes: U+7532 gives low 0x32 and high 0x75, written 32
            // 75 for UTF-16LE and 75 32 for UTF-16BE.
            const char low = static_cast<char>(unit & 0xFF), high = static_cast<char>(unit >> 8);
            out += name == "UTF-16LE" ? low : high;
            out += name == "UTF-16LE" ? high : low;
        }
        return out;
    }
    if (name != "GB18030" || !Gb18030Available())
        throw std::runtime_error("no converter to " + name);
    const int size = static_cast<int>(wide.size());
    // The first call has no buffer and only returns the number of bytes needed; the second fills a
    // string of exactly that size.
    const int length =
        WideCharToMultiByte(54936, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(54936, 0, wide.data(), size, out.data(), length, nullptr, nullptr);
    return out;
}

bool Gb18030Available() {
    CPINFO information{};
    return GetCPInfo(54936, &information) != 0;
}

bool TerminalsAvailable() {
    return false;
}

Outcome RunOnTerminal(const std::vector<std::string>&) {
    return {};
}

}  // namespace kestrum::test
