#pragma once

#include <windows.h>

namespace platform::win32 {

// Owns one OS handle and closes it once. Closing never changes the thread's last error, so a
// failure captured before the handle goes out of scope stays intact.
template <class H, class Traits>
class UniqueHandle {
public:
    UniqueHandle() = default;
    explicit UniqueHandle(H handle) : handle_(handle) {}
    ~UniqueHandle() { reset(); }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.release()) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        if (this != &other) {
            reset(other.release());
        }
        return *this;
    }

    H get() const { return handle_; }
    bool valid() const { return Traits::valid(handle_); }
    explicit operator bool() const { return valid(); }
    // For calls that return the handle through an out-parameter.
    H* put() {
        reset();
        return &handle_;
    }
    H release() {
        H h = handle_;
        handle_ = Traits::none();
        return h;
    }
    void reset(H handle = Traits::none()) {
        if (Traits::valid(handle_)) {
            const DWORD saved = GetLastError();
            Traits::close(handle_);
            SetLastError(saved);
        }
        handle_ = handle;
    }

private:
    H handle_ = Traits::none();
};

// Kernel handles: both null and INVALID_HANDLE_VALUE mean "no handle" (CreateFileW and
// CreateToolhelp32Snapshot fail with the latter, OpenProcess with the former).
struct KernelHandleTraits {
    static HANDLE none() { return nullptr; }
    static bool valid(HANDLE h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }
    static void close(HANDLE h) { CloseHandle(h); }
};

struct RegKeyTraits {
    static HKEY none() { return nullptr; }
    static bool valid(HKEY h) { return h != nullptr; }
    static void close(HKEY h) { RegCloseKey(h); }
};

struct ScHandleTraits {
    static SC_HANDLE none() { return nullptr; }
    static bool valid(SC_HANDLE h) { return h != nullptr; }
    static void close(SC_HANDLE h) { CloseServiceHandle(h); }
};

// Directory searches of FindFirstFileW, which fails with INVALID_HANDLE_VALUE.
struct FindHandleTraits {
    static HANDLE none() { return INVALID_HANDLE_VALUE; }
    static bool valid(HANDLE h) { return h != INVALID_HANDLE_VALUE; }
    static void close(HANDLE h) { FindClose(h); }
};

// Memory the system allocated for the caller with LocalAlloc (security descriptors from
// ConvertStringSecurityDescriptorToSecurityDescriptorW, ...).
struct LocalMemoryTraits {
    static HLOCAL none() { return nullptr; }
    static bool valid(HLOCAL h) { return h != nullptr; }
    static void close(HLOCAL h) { LocalFree(h); }
};

using UniqueKernelHandle = UniqueHandle<HANDLE, KernelHandleTraits>;
using UniqueHkey = UniqueHandle<HKEY, RegKeyTraits>;
using UniqueScHandle = UniqueHandle<SC_HANDLE, ScHandleTraits>;
using UniqueFindHandle = UniqueHandle<HANDLE, FindHandleTraits>;
using UniqueLocalMemory = UniqueHandle<HLOCAL, LocalMemoryTraits>;

}  // namespace platform::win32
