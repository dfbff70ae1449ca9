// Reading a file's ELF identification (the first 20 bytes: magic, word size, byte order,
// file type and machine) and telling the refusals of Linux's loader (dlopen) apart.
#include "kestrum/modules/LibraryFile.h"

#include <elf.h>

#include <array>
#include <cstdint>
#include <fstream>

#include "kestrum/system/Process.h"
#include "platform/Exceptions.h"

namespace kestrum {

namespace {

// The fields of the ELF header that say who can load the file.
struct ElfIdentity {
    unsigned char wordSize = 0;   // ELFCLASS32, ELFCLASS64
    unsigned char byteOrder = 0;  // ELFDATA2LSB, ELFDATA2MSB
    uint16_t type = 0;            // ET_DYN for a shared object
    uint16_t machine = 0;         // EM_X86_64, ...
};

// Both word sizes lay these fields out alike, so one read of 16 + 2 + 2 = 20 bytes serves 32-bit
// and 64-bit files.
constexpr size_t kIdentitySize = EI_NIDENT + 4;  // e_ident, e_type, e_machine

// Gives nothing when the stream holds fewer than 20 bytes, could not be opened, or does not begin
// with the ELF magic. Word size and byte order are passed on as found; CheckLibraryFile judges
// them by comparison.
std::optional<ElfIdentity> ReadIdentity(std::istream& in) {
    std::array<unsigned char, kIdentitySize> bytes{};
    if (!in.read(reinterpret_cast<char*>(bytes.data()), bytes.size())) return std::nullopt;
    if (bytes[EI_MAG0] != ELFMAG0 || bytes[EI_MAG1] != ELFMAG1 || bytes[EI_MAG2] != ELFMAG2 ||
        bytes[EI_MAG3] != ELFMAG3) {
        return std::nullopt;
    }
    ElfIdentity identity;
    identity.wordSize = bytes[EI_CLASS];
    identity.byteOrder = bytes[EI_DATA];
    // The two-byte fields are stored in the file's own byte order, so byteOrder must be set before
    // the first call. The bytes 3E 00 in a little-endian file give 0x003E = 62, EM_X86_64; a
    // big-endian file stores the same value as 00 3E.
    const auto half = [&](size_t at) -> uint16_t {
        return identity.byteOrder == ELFDATA2MSB ? uint16_t(bytes[at] << 8 | bytes[at + 1])
                                                 : uint16_t(bytes[at + 1] << 8 | bytes[at]);
    };
    identity.type = half(EI_NIDENT);
    identity.machine = half(EI_NIDENT + 2);
    return identity;
}

// The running program's identity: what a library must match to load into it.
const ElfIdentity& OwnIdentity() {
    // Read on the first call and kept, so a folder of many files opens the program's own file
    // once. If that read fails the identity stays all zeros, and a 64-bit library then compares as
    // different.
    static const ElfIdentity own = [] {
        std::ifstream self(system::ExecutablePath(), std::ios::binary);
        return ReadIdentity(self).value_or(ElfIdentity{});
    }();
    return own;
}

std::string MachineName(uint16_t machine) {
    switch (machine) {
        case EM_386:
            return "i386";
        case EM_X86_64:
            return "x86-64";
        case EM_ARM:
            return "ARM";
        case EM_AARCH64:
            return "AArch64";
        case EM_PPC:
            return "PowerPC";
        case EM_PPC64:
            return "PowerPC64";
        case EM_S390:
            return "S/390";
        case EM_MIPS:
            return "MIPS";
        case EM_RISCV:
            return "RISC-V";
        default:
            return "machine " + std::to_string(machine);
    }
}

// Makes a text such as "x86-64 64-bit little-endian". A byte order other than ELFDATA2MSB counts
// as little-endian, just as ReadIdentity decodes it.
std::string Describe(const ElfIdentity& identity) {
    const char* bits = identity.wordSize == ELFCLASS64   ? "64-bit"
                       : identity.wordSize == ELFCLASS32 ? "32-bit"
                                                         : "unknown word size";
    const char* order = identity.byteOrder == ELFDATA2MSB ? "big-endian" : "little-endian";
    return MachineName(identity.machine) + " " + bits + " " + order;
}

// The type is left out on purpose: the host may be ET_EXEC while its libraries are ET_DYN.
// CheckLibraryFile tests the type by itself.
bool SameArchitecture(const ElfIdentity& a, const ElfIdentity& b) {
    return a.wordSize == b.wordSize && a.byteOrder == b.byteOrder && a.machine == b.machine;
}

bool Contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

}  // namespace

std::optional<FileProblem> CheckLibraryFile(const std::filesystem::path& file) {
    std::error_code error;
    // With the error code this does not throw: a missing file or one whose status cannot be read
    // gives false, as a folder does. Links are followed.
    if (!std::filesystem::is_regular_file(file, error)) {
        return FileProblem{LoadProblem::NotALibrary, "not a regular file"};
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) return FileProblem{LoadProblem::CannotLoad, "the file cannot be read"};
    const std::optional<ElfIdentity> identity = ReadIdentity(in);
    if (!identity)
        return FileProblem{LoadProblem::NotALibrary, "the file is not in the ELF format"};
    // Tested before the type, so a program built for another machine is listed as
    // WrongArchitecture and not as NotALibrary.
    if (!SameArchitecture(*identity, OwnIdentity())) {
        return FileProblem{
            LoadProblem::WrongArchitecture,
            "built for " + Describe(*identity) + ", this host is " + Describe(OwnIdentity())};
    }
    // Position-independent programs carry ET_DYN too and pass this test.
    if (identity->type != ET_DYN) {
        return FileProblem{LoadProblem::NotALibrary,
                           identity->type == ET_EXEC ? "an ELF program, not a shared library"
                                                     : "an ELF object file, not a shared library"};
    }
    return std::nullopt;
}

// The loader gives only a text, so the cases are told apart by its wording, and the order of the
// tests decides when several could match. The message is handed on in full, apart from the file's
// own name in front.
FileProblem ClassifyLoadError(const std::filesystem::path& file,
                              const plat::ELibraryLoadError& error) {
    std::string message = error.LoaderMessage();
    // The loader names the file first when the fault is the file's own.
    const std::string self = file.string() + ": ";
    // A message shorter than the prefix simply compares as different; compare does not throw here,
    // since position 0 is always valid.
    const bool aboutItself = message.compare(0, self.size(), self) == 0;
    if (aboutItself) message.erase(0, self.size());
    if (Contains(message, "undefined symbol")) return {LoadProblem::MissingDependency, message};
    // "libx.so: cannot open shared object file" names another library, so a dependency is missing.
    // When the prefix was the file's own, the same words mean that this file could not be opened,
    // and the result is CannotLoad.
    if (!aboutItself && Contains(message, "cannot open shared object file"))
        return {LoadProblem::MissingDependency, message};
    if (Contains(message, "wrong ELF class")) return {LoadProblem::WrongArchitecture, message};
    if (Contains(message, "invalid ELF header") || Contains(message, "file too short"))
        return {LoadProblem::NotALibrary, message};
    return {LoadProblem::CannotLoad, message};
}

}  // namespace kestrum
