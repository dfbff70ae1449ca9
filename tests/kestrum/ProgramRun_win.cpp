// Running programs with CreateProcessW and pipes on Windows. The command line is quoted as
// the C run-time parses it back (CommandLineToArgvW's rules); the environment is this
// process's own with the changes applied, in UTF-16.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <algorithm>
#include <cwctype>
#include <filesystem>
#include <map>
#include <thread>

#include "kestrum/system/WideText.h"
#include "tests/kestrum/ProgramRun.h"
#include "tests/kestrum/WindowsCommandLine.h"

namespace kestrum::test {

namespace {

// One argument as CommandLineToArgvW reads it back: in quotes when it holds a blank or a
// quote or is empty, with the backslashes before a quote doubled.
std::wstring Quoted(const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos)
        return argument;
    std::wstring out = L"\"";
    // The loop has no condition because backslashes at the end still need handling after the last
    // character; the break below ends it. Each round takes a run of backslashes and then the one
    // character after it.
    for (size_t i = 0;; ++i) {
        size_t backslashes = 0;
        while (i < argument.size() && argument[i] == L'\\') {
            ++i;
            ++backslashes;
        }
        if (i == argument.size()) {
            out.append(backslashes * 2, L'\\');
            break;
        }
        // Twice the backslashes plus one more that escapes the quote itself: one backslash before
        // a quote becomes three, and a bare quote gets one.
        if (argument[i] == L'"') {
            out.append(backslashes * 2 + 1, L'\\');
        } else {
            out.append(backslashes, L'\\');
        }
        out += argument[i];
    }
    return out + L"\"";
}

std::wstring Upper(std::wstring text) {
    for (wchar_t& c : text) c = static_cast<wchar_t>(std::towupper(c));
    return text;
}

}  // namespace

// Windows' variables differ only in case when they are the same: keyed by the name in capitals.
std::vector<wchar_t> EnvironmentBlock(const std::vector<std::string>& changes) {
    // The value is the whole NAME=value entry in its own spelling, only the key is in capitals.
    // The map's order also sorts the finished block by name.
    std::map<std::wstring, std::wstring> variables;
    wchar_t* strings = GetEnvironmentStringsW();
    // The system's block is a row of null-terminated strings ended by an empty one, so each step
    // is the length plus one. A null block ends the loop before it starts.
    for (const wchar_t* entry = strings; entry && *entry; entry += wcslen(entry) + 1) {
        const std::wstring text(entry);
        // For =C:=C:\work the search from index 1 finds position 3, which makes the key =C: and
        // not an empty name shared by all such entries.
        const size_t equals = text.find(L'=', 1);  // "=C:=C:\..." entries start with '='
        variables[Upper(text.substr(0, equals))] = text;
    }
    if (strings) FreeEnvironmentStringsW(strings);
    for (const std::string& change : changes) {
        const std::wstring text = system::Widen(change);
        const size_t equals = text.find(L'=');
        // Only a change without an equals sign removes: NAME= keeps the variable with an empty
        // value. Changes apply in order, so the last one for a name wins, whatever its case.
        if (equals == std::wstring::npos)
            variables.erase(Upper(text));
        else
            variables[Upper(text.substr(0, equals))] = text;
    }
    std::vector<wchar_t> block;
    for (const auto& [name, text] : variables) {
        block.insert(block.end(), text.begin(), text.end());
        block.push_back(L'\0');
    }
    // One more null ends the block: a lone A=1 gives five characters, the three of the text and
    // two nulls.
    block.push_back(L'\0');
    return block;
}

namespace {

// Reads until the pipe ends, which ReadFile reports as a failure once no write end is open any
// more. A write end left open in this process would therefore keep the loop waiting.
void ReadAll(HANDLE from, std::string& into) {
    char buffer[4096];
    DWORD n = 0;
    while (ReadFile(from, buffer, sizeof buffer, &n, nullptr) && n > 0) into.append(buffer, n);
}

}  // namespace

std::string WithoutCarriageReturns(std::string text) {
    size_t kept = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // Only a carriage return directly before a line feed is dropped; one that stands alone or
        // ends the text stays.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        // The text is packed in place: kept is at most i, so a write lands only on characters
        // already read. For "a\r\nb" it ends at 3.
        text[kept++] = text[i];
    }
    text.resize(kept);
    return text;
}

std::wstring CommandLine(const std::string& program, const std::vector<std::string>& args) {
    std::wstring line = Quoted(system::Widen(program));
    // An empty argument still takes its place as a pair of quotes, so the words after it keep
    // their positions.
    for (const std::string& arg : args) line += L" " + Quoted(system::Widen(arg));
    return line;
}

void* StartProgram(const std::string& program, const std::vector<std::string>& args,
                   const std::vector<std::string>& environmentChanges, void* in, void* out,
                   void* err) {
    // CreateProcessW may write into the command line's buffer, so it gets a string of its own that
    // can be changed.
    std::wstring commandLine = CommandLine(program, args);
    std::vector<wchar_t> block = EnvironmentBlock(environmentChanges);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    // Without this flag the three handles below would be ignored.
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process{};
    // Given as the application name, the program is started from this path without a search along
    // PATH; the command line then only supplies the words the child reads.
    const std::wstring application = std::filesystem::path(system::Widen(program)).wstring();
    // TRUE hands the child every inheritable handle of this process, not only the three in
    // startup, which is why RunProgram first takes that flag off its own pipe ends.
    if (!CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                        CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW, block.data(), nullptr,
                        &startup, &process))
        return nullptr;
    // Closing the thread's handle does not stop the thread; the process handle is left for the
    // caller to close.
    CloseHandle(process.hThread);
    return process.hProcess;
}

ProgramOutcome RunProgram(const std::string& program, const std::vector<std::string>& args,
                          const std::vector<std::string>& environment, const std::string& input) {
    ProgramOutcome outcome;
    // TRUE makes both ends of each pipe inheritable; the parent's three ends lose the flag again
    // before the start.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE inRead, inWrite, outRead, outWrite, errRead, errWrite;
    if (!CreatePipe(&inRead, &inWrite, &inherit, 0) ||
        !CreatePipe(&outRead, &outWrite, &inherit, 0) ||
        !CreatePipe(&errRead, &errWrite, &inherit, 0))
        return outcome;
    // The parent's ends stay in the parent, so that the pipes end when the child ends.
    for (HANDLE own : {inWrite, outRead, errRead})
        SetHandleInformation(own, HANDLE_FLAG_INHERIT, 0);
    const HANDLE process = StartProgram(program, args, environment, inRead, outWrite, errWrite);
    // Taken at once, since the CloseHandle calls below may replace the last error.
    const DWORD cause = GetLastError();
    // The child has its own copies by now. If this process kept its copies of the write ends,
    // ReadAll would not see the pipes end.
    for (HANDLE childs : {inRead, outWrite, errWrite}) CloseHandle(childs);
    if (!process) {
        for (HANDLE own : {inWrite, outRead, errRead}) CloseHandle(own);
        outcome.err = system::WindowsErrorMessage(cause);
        return outcome;
    }
    // Errors are read on a thread of their own: a child that fills the error pipe while this
    // thread still reads its output would otherwise block, and both sides would wait.
    std::thread errors([&] { ReadAll(errRead, outcome.err); });
    DWORD written = 0;
    if (!input.empty())
        WriteFile(inWrite, input.data(), static_cast<DWORD>(input.size()), &written, nullptr);
    // This gives the child the end of its input. It must come before the output is read to its
    // end, because a child that reads all its input first would not finish.
    CloseHandle(inWrite);
    ReadAll(outRead, outcome.out);
    // The thread writes outcome.err and uses errRead, so it must be done before either is touched
    // below.
    errors.join();
    // A child can close its output before it exits, so the end of the pipes is not enough: the
    // exit code is final only after this wait.
    WaitForSingleObject(process, INFINITE);
    DWORD status = 0;
    // Windows' status is unsigned and large codes turn negative here: 0xC0000005 becomes
    // -1073741819.
    if (GetExitCodeProcess(process, &status)) outcome.status = static_cast<int>(status);
    CloseHandle(process);
    CloseHandle(outRead);
    CloseHandle(errRead);
    // Done on the whole text, so that a CRLF split between two reads of the buffer is still found.
    outcome.out = WithoutCarriageReturns(std::move(outcome.out));
    outcome.err = WithoutCarriageReturns(std::move(outcome.err));
    return outcome;
}

// The C run-time keeps a copy of the environment that _wgetenv reads: _wputenv_s changes both.
void SetVariable(const std::string& name, const std::string& value) {
    // An empty value removes the variable, which is what RemoveVariable relies on. Programs
    // started later by StartProgram see the change, as their block is built from this process's
    // environment.
    _wputenv_s(system::Widen(name).c_str(), system::Widen(value).c_str());
}

void RemoveVariable(const std::string& name) {
    _wputenv_s(system::Widen(name).c_str(), L"");
}

bool FileModesHold() {
    return false;
}
bool LinuxFolders() {
    return false;
}
bool RenameOverOpenFiles() {
    return false;
}
const char* LibraryFormat() {
    return "PE";
}

bool MakeFileReadOnly(const std::string& file) {
    return SetFileAttributesW(system::Widen(file).c_str(), FILE_ATTRIBUTE_READONLY) != 0;
}

// This replaces the whole set of attributes, so it clears the read-only mark together with others
// the file had.
void MakeFileWritable(const std::string& file) {
    SetFileAttributesW(system::Widen(file).c_str(), FILE_ATTRIBUTE_NORMAL);
}

}  // namespace kestrum::test
