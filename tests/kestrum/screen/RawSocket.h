// A bare TCP connection to the screen, for the clients a browser never is: one that sends
// its request a byte at a time, one that never finishes, one that streams a body without end.
// RawSocket_posix.cpp (BSD sockets and poll) and RawSocket_win.cpp (Winsock and WSAPoll).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace kestrum::test {

class RawSocket {
  public:
    // Connects to 127.0.0.1:port. Raises std::runtime_error when it cannot.
    explicit RawSocket(int port);
    ~RawSocket();
    RawSocket(const RawSocket&) = delete;
    RawSocket& operator=(const RawSocket&) = delete;

    // Sends what the socket takes now, at most all of bytes; -1 once the server has closed
    // or reset the connection.
    long SendSome(std::string_view bytes);
    // Sends all of bytes; false once the server has closed or reset the connection.
    bool Send(std::string_view bytes);

    // Reads what has arrived, waiting at most timeout for something; false once the server
    // has closed the connection (what it sent before stays in Received).
    bool Read(std::chrono::milliseconds timeout);
    // Reads until the server closes the connection or timeout has passed; true when closed.
    bool ClosedWithin(std::chrono::milliseconds timeout) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (!closed_ && std::chrono::steady_clock::now() < end) {
            Read(std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now()));
        }
        return closed_;
    }
    // Looks without waiting and without reading: the server has closed or reset the
    // connection (what it sent and this side never read stays unread).
    bool Hung() const;
    // Whether Hung can see a reset behind answers this side has not read: Linux's POLLRDHUP
    // can; Windows' sockets (under Wine at least) show the unread answers and not the reset.
    static bool SeesHangUpBehindUnreadData();
    // Looks without waiting: the server has not closed the connection.
    bool Open() {
        Read(std::chrono::milliseconds(0));
        return !closed_;
    }

    const std::string& Received() const { return received_; }
    // The port of this end of the connection.
    int LocalPort() const;

  private:
    std::intptr_t fd_;  // the socket: a descriptor on Linux, a SOCKET on Windows
    bool closed_ = false;
    std::string received_;
};

}  // namespace kestrum::test
