/*
 * Ties the release of kernel, file, socket, GDI and Winsock resources to C++ scope. ScopedHandle
 * takes the handle type, the empty value and the closing call from its Traits, and its destructor
 * and move assignment both go through reset(). Lifetimes must nest: ScopedWinsock has to outlive
 * the sockets used under it, and a ScopedSelect has to end before its device context or the
 * selected object is destroyed, because GDI does not delete a bitmap or font that is still
 * selected.
 */
#pragma once
// One move-only owner per kind of Windows handle. Copying is deleted, so a
// handle is closed exactly once, on every path.
#include <winsock2.h>
#include <windows.h>

#include <utility>

template <typename Traits>
class ScopedHandle {
public:
    using Handle = typename Traits::Handle;

    ScopedHandle() = default;
    // Takes ownership even of a failed call's result: if that equals Traits::Invalid(), the owner
    // is simply empty.
    explicit ScopedHandle(Handle handle) : handle_(handle) {}
    ~ScopedHandle() { reset(); }

    ScopedHandle(const ScopedHandle&) = delete;
    ScopedHandle& operator=(const ScopedHandle&) = delete;
    ScopedHandle(ScopedHandle&& other) noexcept : handle_(other.release()) {}
    ScopedHandle& operator=(ScopedHandle&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }

    Handle get() const { return handle_; }
    bool valid() const { return handle_ != Traits::Invalid(); }
    explicit operator bool() const { return valid(); }

    // Leaves this owner empty, so closing the returned handle becomes the caller's duty.
    Handle release() { return std::exchange(handle_, Traits::Invalid()); }
    // Stores the new handle before closing the old one. Never pass the handle already held: it
    // would be closed yet stay stored.
    void reset(Handle handle = Traits::Invalid()) {
        const Handle old = std::exchange(handle_, handle);
        if (old != Traits::Invalid()) Traits::Close(old);
    }

private:
    Handle handle_ = Traits::Invalid();
};

struct KernelHandleTraits {  // threads, events, mutexes, processes: null when absent
    using Handle = HANDLE;
    static Handle Invalid() { return nullptr; }
    static void Close(Handle h) { CloseHandle(h); }
};
// CreateFile fails with -1, not null, so under KernelHandleTraits a failed open would count as
// valid.
struct FileHandleTraits {  // CreateFile results: INVALID_HANDLE_VALUE when absent
    using Handle = HANDLE;
    static Handle Invalid() { return INVALID_HANDLE_VALUE; }
    static void Close(Handle h) { CloseHandle(h); }
};
struct SocketTraits {
    using Handle = SOCKET;
    static Handle Invalid() { return INVALID_SOCKET; }
    static void Close(Handle s) { closesocket(s); }
};
template <typename T>
struct GdiTraits {  // HFONT, HBITMAP, HBRUSH, HRGN, HPEN
    using Handle = T;
    static Handle Invalid() { return nullptr; }
    static void Close(Handle h) { DeleteObject(h); }
};

struct MemoryDcTraits {  // CreateCompatibleDC results
    using Handle = HDC;
    static Handle Invalid() { return nullptr; }
    static void Close(Handle dc) { DeleteDC(dc); }
};

using ScopedKernelHandle = ScopedHandle<KernelHandleTraits>;
using ScopedFileHandle = ScopedHandle<FileHandleTraits>;
using ScopedSocket = ScopedHandle<SocketTraits>;
using ScopedFont = ScopedHandle<GdiTraits<HFONT>>;
using ScopedBitmap = ScopedHandle<GdiTraits<HBITMAP>>;
using ScopedBrush = ScopedHandle<GdiTraits<HBRUSH>>;
using ScopedRegion = ScopedHandle<GdiTraits<HRGN>>;
using ScopedMemoryDc = ScopedHandle<MemoryDcTraits>;

// Selects a GDI object into a device context and puts the previous one back.
class ScopedSelect {
public:
    // A null object selects nothing, and the destructor then restores nothing. Regions do not fit
    // here, since SelectObject returns a status code for them instead of the previous object.
    ScopedSelect(HDC dc, HGDIOBJ object) : dc_(dc), previous_(object ? SelectObject(dc, object) : nullptr) {}
    ~ScopedSelect() {
        if (previous_) SelectObject(dc_, previous_);
    }
    ScopedSelect(const ScopedSelect&) = delete;
    ScopedSelect& operator=(const ScopedSelect&) = delete;

private:
    HDC dc_;
    HGDIOBJ previous_;
};

// Windows Sockets for the lifetime of the object.
class ScopedWinsock {
public:
    ScopedWinsock() {
        WSADATA data;
        started_ = WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }
    ~ScopedWinsock() {
        // Winsock counts startups, so only a successful one may be paired with a cleanup.
        if (started_) WSACleanup();
    }
    ScopedWinsock(const ScopedWinsock&) = delete;
    ScopedWinsock& operator=(const ScopedWinsock&) = delete;
    bool started() const { return started_; }

private:
    bool started_ = false;
};
