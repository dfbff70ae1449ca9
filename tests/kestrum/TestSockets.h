// Sockets for the host's tests: a connected pair, and writing to and closing one end, as the
// platform's socket calls do them (socketpair on Linux; on Windows, which has none, a TCP
// connection over 127.0.0.1 with Winsock started). TestSockets_posix.cpp, TestSockets_win.cpp.
#pragma once

#include <cstddef>

namespace kestrum::test {

// Fills ends with two connected stream sockets; false when the system refuses.
bool MakeSocketPair(int ends[2]);
// Writes the bytes to the socket; the count written, or -1.
long WriteSocket(int socket, const char* bytes, size_t size);
void CloseSocket(int socket);

}  // namespace kestrum::test
