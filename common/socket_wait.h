#pragma once
// Waiting on one socket.
#include <winsock2.h>

#include <chrono>

namespace socket_wait {

// One select on `socket`, for reading or for writing.
inline bool Ready(SOCKET socket, bool forWriting, std::chrono::nanoseconds timeout) {
    const long long micros =
        timeout.count() > 0 ? std::chrono::duration_cast<std::chrono::microseconds>(timeout).count() : 0;
    fd_set set;
    FD_ZERO(&set);
    FD_SET(socket, &set);
    timeval wait = {static_cast<long>(micros / 1000000), static_cast<long>(micros % 1000000)};
    return select(0, forWriting ? nullptr : &set, forWriting ? &set : nullptr, nullptr, &wait) > 0;
}

}  // namespace socket_wait

// True when `socket` is readable (data waiting, or its peer closed) within
// `timeout`; a timeout of zero or less only looks.
inline bool WaitReadable(SOCKET socket, std::chrono::nanoseconds timeout) {
    return socket_wait::Ready(socket, false, timeout);
}

// True when `socket` can take more bytes (or has failed) within `timeout`.
inline bool WaitWritable(SOCKET socket, std::chrono::nanoseconds timeout) {
    return socket_wait::Ready(socket, true, timeout);
}
