// Test sockets on Linux: socketpair, write and close.
#include <sys/socket.h>
#include <unistd.h>

#include "tests/kestrum/TestSockets.h"

namespace kestrum::test {

bool MakeSocketPair(int ends[2]) {
    return socketpair(AF_UNIX, SOCK_STREAM, 0, ends) == 0;
}
long WriteSocket(int socket, const char* bytes, size_t size) {
    return write(socket, bytes, size);
}
void CloseSocket(int socket) {
    close(socket);
}

}  // namespace kestrum::test
