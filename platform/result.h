#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>

namespace platform {

// Windows error codes the portable code and the POSIX backends speak as well.
namespace err {
inline constexpr uint32_t kSuccess = 0;
inline constexpr uint32_t kFileNotFound = 2;
inline constexpr uint32_t kPathNotFound = 3;
inline constexpr uint32_t kAccessDenied = 5;
inline constexpr uint32_t kInvalidHandle = 6;
inline constexpr uint32_t kNotEnoughMemory = 8;
inline constexpr uint32_t kInvalidData = 13;
inline constexpr uint32_t kWriteFault = 29;
inline constexpr uint32_t kReadFault = 30;
inline constexpr uint32_t kSharingViolation = 32;
inline constexpr uint32_t kHandleEof = 38;
inline constexpr uint32_t kNotSupported = 50;
inline constexpr uint32_t kFileExists = 80;
inline constexpr uint32_t kInvalidParameter = 87;
inline constexpr uint32_t kDiskFull = 112;
inline constexpr uint32_t kInsufficientBuffer = 122;
inline constexpr uint32_t kInvalidName = 123;
inline constexpr uint32_t kAlreadyExists = 183;
inline constexpr uint32_t kMoreData = 234;
inline constexpr uint32_t kNoMoreItems = 259;
inline constexpr uint32_t kDirectory = 267;
inline constexpr uint32_t kTimeout = 1460;
inline constexpr uint32_t kNotFound = 1168;
inline constexpr uint32_t kServiceDoesNotExist = 1060;
inline constexpr uint32_t kServiceNotActive = 1062;
inline constexpr uint32_t kServiceMarkedForDelete = 1072;
inline constexpr uint32_t kServiceExists = 1073;
inline constexpr uint32_t kServiceCannotAcceptCtrl = 1061;
inline constexpr uint32_t kRequestTimeout = 1053;
inline constexpr uint32_t kGenFailure = 31;
// A serial read or write the driver aborted after a line error (abort-on-error set).
inline constexpr uint32_t kOperationAborted = 995;
}  // namespace err

// The outcome of an OS call that yields nothing: 0 or the Windows error code, captured where the
// call failed. Never dropped unread: a caller that has no use for it says so with a (void) cast
// and why.
class [[nodiscard]] Status {
public:
    Status() = default;
    static Status failure(uint32_t code) { return Status(code == 0 ? err::kGenFailure : code); }
    bool ok() const { return code_ == 0; }
    explicit operator bool() const { return ok(); }
    uint32_t code() const { return code_; }

private:
    explicit Status(uint32_t code) : code_(code) {}
    uint32_t code_ = 0;
};

[[nodiscard]] inline Status ok() {
    return Status();
}
[[nodiscard]] inline Status failure(uint32_t code) {
    return Status::failure(code);
}

// A value or the Windows error code of the failed call. "Not there" is an error code
// (err::kFileNotFound) the caller can tell apart from a refusal.
template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : data_(std::move(value)) {}
    Result(Status status) : data_(status.ok() ? Status::failure(0) : status) {}

    bool ok() const { return data_.index() == 0; }
    explicit operator bool() const { return ok(); }
    uint32_t code() const { return ok() ? 0 : std::get<1>(data_).code(); }
    Status status() const { return ok() ? Status() : std::get<1>(data_); }

    T& value() & { return std::get<0>(data_); }
    const T& value() const& { return std::get<0>(data_); }
    T&& value() && { return std::get<0>(std::move(data_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T valueOr(T fallback) const { return ok() ? value() : std::move(fallback); }

private:
    std::variant<T, Status> data_;
};

inline bool isNotFound(uint32_t code) {
    return code == err::kFileNotFound || code == err::kPathNotFound;
}

}  // namespace platform
