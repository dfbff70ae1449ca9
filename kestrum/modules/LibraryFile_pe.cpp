// Reading a file's PE identification (the DOS header's "MZ" and the offset of the PE header,
// then its signature, machine and characteristics) and telling the refusals of Windows'
// loader (LoadLibraryExW) apart by the system error they carry.
#include <array>
#include <cstdint>
#include <fstream>
#include <string>

#include "kestrum/modules/LibraryFile.h"
#include "kestrum/system/Process.h"
#include "platform/Exceptions.h"

namespace kestrum {

namespace {

// The fields of the PE header that say who can load the file.
struct PeIdentity {
    uint16_t machine = 0;          // IMAGE_FILE_MACHINE_*
    uint16_t characteristics = 0;  // IMAGE_FILE_DLL for a library
};

constexpr uint16_t kMachineI386 = 0x014C;
constexpr uint16_t kMachineAmd64 = 0x8664;
constexpr uint16_t kMachineArm = 0x01C4;
constexpr uint16_t kMachineArm64 = 0xAA64;
constexpr uint16_t kMachineIa64 = 0x0200;
constexpr uint16_t kFileExecutableImage = 0x0002;
constexpr uint16_t kFileDll = 0x2000;
// A PE header lies where the DOS header says; beyond this the file is not one.
constexpr uint32_t kMostHeaderOffset = 1u << 20;

uint16_t Half(const unsigned char* bytes) {
    return uint16_t(bytes[0] | bytes[1] << 8);
}
uint32_t Word(const unsigned char* bytes) {
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
           uint32_t(bytes[3]) << 24;
}

std::optional<PeIdentity> ReadIdentity(std::istream& in) {
    std::array<unsigned char, 64> dos{};
    if (!in.read(reinterpret_cast<char*>(dos.data()), dos.size())) return std::nullopt;
    if (dos[0] != 'M' || dos[1] != 'Z') return std::nullopt;
    const uint32_t offset = Word(&dos[0x3C]);
    if (offset < dos.size() || offset > kMostHeaderOffset) return std::nullopt;
    // The signature and the file header: machine at 4, characteristics at 22.
    std::array<unsigned char, 24> header{};
    if (!in.seekg(offset) || !in.read(reinterpret_cast<char*>(header.data()), header.size()))
        return std::nullopt;
    if (header[0] != 'P' || header[1] != 'E' || header[2] != 0 || header[3] != 0)
        return std::nullopt;
    return PeIdentity{Half(&header[4]), Half(&header[22])};
}

// The running program's identity: what a library must match to load into it.
const PeIdentity& OwnIdentity() {
    static const PeIdentity own = [] {
        std::ifstream self(system::ExecutablePath(), std::ios::binary);
        return ReadIdentity(self).value_or(PeIdentity{});
    }();
    return own;
}

std::string MachineName(uint16_t machine) {
    switch (machine) {
        case kMachineI386:
            return "x86 32-bit";
        case kMachineAmd64:
            return "x86-64";
        case kMachineArm:
            return "ARM 32-bit";
        case kMachineArm64:
            return "ARM64";
        case kMachineIa64:
            return "Itanium";
        default:
            return "machine " + std::to_string(machine);
    }
}

bool Contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// The Windows error the loader's message carries: "... (error 126)".
unsigned long ErrorCode(std::string_view message) {
    const size_t at = message.rfind("(error ");
    if (at == std::string_view::npos) return 0;
    unsigned long code = 0;
    for (size_t i = at + 7; i < message.size() && message[i] >= '0' && message[i] <= '9'; ++i)
        code = code * 10 + static_cast<unsigned long>(message[i] - '0');
    return code;
}

constexpr unsigned long kModuleNotFound = 126;     // ERROR_MOD_NOT_FOUND
constexpr unsigned long kProcedureNotFound = 127;  // ERROR_PROC_NOT_FOUND
constexpr unsigned long kBadImage = 193;           // ERROR_BAD_EXE_FORMAT
constexpr unsigned long kInvalidImage = 1392;      // ERROR_FILE_CORRUPT
constexpr unsigned long kMachineMismatch = 216;    // ERROR_EXE_MACHINE_TYPE_MISMATCH

}  // namespace

std::optional<FileProblem> CheckLibraryFile(const std::filesystem::path& file) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) {
        return FileProblem{LoadProblem::NotALibrary, "not a regular file"};
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) return FileProblem{LoadProblem::CannotLoad, "the file cannot be read"};
    const std::optional<PeIdentity> identity = ReadIdentity(in);
    if (!identity) return FileProblem{LoadProblem::NotALibrary, "the file is not in the PE format"};
    if (identity->machine != OwnIdentity().machine) {
        return FileProblem{LoadProblem::WrongArchitecture,
                           "built for " + MachineName(identity->machine) + ", this host is " +
                               MachineName(OwnIdentity().machine)};
    }
    if (!(identity->characteristics & kFileDll)) {
        return FileProblem{LoadProblem::NotALibrary,
                           identity->characteristics & kFileExecutableImage
                               ? "a Windows program, not a library"
                               : "an object file, not a library"};
    }
    return std::nullopt;
}

FileProblem ClassifyLoadError(const std::filesystem::path&, const plat::ELibraryLoadError& error) {
    const std::string message = error.LoaderMessage();
    // The file was there and readable (CheckLibraryFile came first): a module or procedure
    // not found is one of the libraries it needs, or a function it imports from one.
    switch (ErrorCode(message)) {
        case kModuleNotFound:
        case kProcedureNotFound:
            return {LoadProblem::MissingDependency, message};
        case kMachineMismatch:
            return {LoadProblem::WrongArchitecture, message};
        case kBadImage:
        case kInvalidImage:
            return {LoadProblem::NotALibrary, message};
        default:
            break;
    }
    if (Contains(message, "could not be found") || Contains(message, "not found"))
        return {LoadProblem::MissingDependency, message};
    return {LoadProblem::CannotLoad, message};
}

}  // namespace kestrum
