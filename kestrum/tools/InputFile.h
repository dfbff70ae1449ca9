// The file an import reads, twice if need be: once to check every line, once more to write
// them. Standard input and other streams that cannot be read again are copied to a temporary
// file as they are read. A file past the size the keeper allows is refused before a byte of
// it is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kestrum {

class InputFile {
  public:
    // Opens `file` ("-" for standard input). Raises std::runtime_error naming the file when it
    // cannot be opened, is a folder, or holds more than maxSize bytes.
    InputFile(const std::string& file, uint64_t maxSize);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // Reads up to `size` bytes; 0 at the end. Raises std::runtime_error when reading fails
    // or the file grew past maxSize since it was opened.
    size_t Read(char* buffer, size_t size);
    // Starts again at the first byte, and the fingerprint with it.
    void Rewind();
    // A fingerprint of the bytes read since the last Rewind (64-bit FNV-1a), by which a
    // second reading shows that the file did not change in between.
    uint64_t Fingerprint() const { return fingerprint_; }
    uint64_t BytesRead() const { return read_; }

  private:
    void Spool(int from, uint64_t maxSize);

    std::string label_;
    uint64_t maxSize_;
    int fd_ = -1;
    uint64_t fingerprint_ = 0;
    uint64_t read_ = 0;
};

}  // namespace kestrum
