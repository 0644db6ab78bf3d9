#pragma once
// Waiting on one socket.
#include <winsock2.h>

#include <chrono>

// True when `socket` is readable (data waiting, or its peer closed) within
// `timeout`; a timeout of zero or less only looks.
inline bool WaitReadable(SOCKET socket, std::chrono::nanoseconds timeout) {
    const long long micros =
        timeout.count() > 0 ? std::chrono::duration_cast<std::chrono::microseconds>(timeout).count() : 0;
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(socket, &readable);
    timeval wait = {static_cast<long>(micros / 1000000), static_cast<long>(micros % 1000000)};
    return select(0, &readable, nullptr, nullptr, &wait) > 0;
}
