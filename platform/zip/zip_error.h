#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "platform/result.h"

namespace platform::zip {

// The outcome of a ZIP operation: success, or a Windows error code with an English message for
// the log. The codes:
//   err::kInvalidData      damaged or truncated archive, bad signature, CRC or inflate error;
//   err::kNotSupported     Zip64, encryption, a compression method other than stored/deflate;
//   err::kAccessDenied     an entry whose path leaves the target folder;
//   err::kNotEnoughMemory  a member too large to hold in memory;
//   any other              passed through unchanged from platform::Files.
class [[nodiscard]] ZipStatus {
public:
    ZipStatus() = default;
    static ZipStatus failure(uint32_t code, std::string message) {
        return ZipStatus(code == 0 ? err::kGenFailure : code, std::move(message));
    }
    bool ok() const { return code_ == 0; }
    explicit operator bool() const { return ok(); }
    uint32_t code() const { return code_; }
    const std::string& message() const { return message_; }
    Status status() const { return ok() ? Status() : platform::failure(code_); }

private:
    ZipStatus(uint32_t code, std::string message) : code_(code), message_(std::move(message)) {}
    uint32_t code_ = 0;
    std::string message_;
};

// A value or the failure that prevented it.
template <class T>
class [[nodiscard]] ZipResult {
public:
    ZipResult(T value) : data_(std::move(value)) {}
    ZipResult(ZipStatus failure)
        : data_(failure.ok() ? ZipStatus::failure(0, "unknown error") : std::move(failure)) {}

    bool ok() const { return data_.index() == 0; }
    explicit operator bool() const { return ok(); }
    uint32_t code() const { return ok() ? 0 : std::get<1>(data_).code(); }
    const std::string& message() const {
        static const std::string none;
        return ok() ? none : std::get<1>(data_).message();
    }
    ZipStatus error() const { return ok() ? ZipStatus() : std::get<1>(data_); }

    T& value() & { return std::get<0>(data_); }
    const T& value() const& { return std::get<0>(data_); }
    T&& value() && { return std::get<0>(std::move(data_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

private:
    std::variant<T, ZipStatus> data_;
};

// A name in double quotes, for messages.
inline std::string quoted(std::string_view name) {
    std::string text;
    text.reserve(name.size() + 2);
    text += '"';
    text += name;
    text += '"';
    return text;
}

inline ZipStatus zipFailure(uint32_t code, std::string message) {
    return ZipStatus::failure(code, std::move(message));
}

inline ZipStatus damaged(std::string message) {
    return ZipStatus::failure(err::kInvalidData, std::move(message));
}

}  // namespace platform::zip
