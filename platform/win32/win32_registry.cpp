/*
 * Opens, reads, writes and deletes registry keys and values under the local-machine or
 * current-user root. openKey opens or creates a key and hands its handle to a Win32RegistryKey,
 * which owns it for its lifetime. Every value read or enumerated passes through decodeData, so
 * string types come back as UTF-8 bytes and all others as raw bytes. Failures carry the registry
 * call's status code.
 */
#include "platform/win32/win32_registry.h"

#include <windows.h>

#include <cstring>
#include <utility>
#include <vector>

#include "platform/win32/wide.h"
#include "platform/win32/win32_handles.h"

namespace platform {

namespace {

using win32::fromWide;
using win32::toWide;
using win32::UniqueHkey;

// Any root other than LocalMachine means the current user.
HKEY rootKey(RegRoot root) {
    return root == RegRoot::LocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
}

// Anything but Full opens the key read-only.
REGSAM samFor(RegAccess access) {
    return access == RegAccess::Full ? KEY_ALL_ACCESS : KEY_READ;
}

bool isTextType(DWORD type) {
    return type == REG_SZ || type == REG_EXPAND_SZ;
}

// Turns the bytes the registry returned into the RegValue form: UTF-16 strings become UTF-8.
std::vector<uint8_t> decodeData(DWORD type, const BYTE* bytes, DWORD size) {
    // DWORD, binary and every other non-string type is copied byte for byte.
    if (!isTextType(type) && type != REG_MULTI_SZ) {
        return std::vector<uint8_t>(bytes, bytes + size);
    }
    // Stored strings may have an odd length or miss their terminator; take whole characters only.
    std::wstring wide(size / sizeof(wchar_t), L'\0');
    // A 7-byte value gives 3 characters; the odd last byte is dropped.
    memcpy(wide.data(), bytes, wide.size() * sizeof(wchar_t));
    // Only single strings lose trailing zeros; a REG_MULTI_SZ keeps its separating and final zeros
    // when handed to fromWide.
    if (isTextType(type)) {
        while (!wide.empty() && wide.back() == L'\0') {
            wide.pop_back();
        }
    }
    const std::string utf8 = fromWide(wide);
    return std::vector<uint8_t>(utf8.begin(), utf8.end());
}

class Win32RegistryKey : public RegistryKey {
public:
    explicit Win32RegistryKey(UniqueHkey key) : key_(std::move(key)) {}

    Result<RegValue> readValue(const std::string& name) override {
        const std::wstring wname = toWide(name);
        // Most values fit in 256 bytes, so one query usually suffices.
        std::vector<BYTE> buffer(256);
        for (;;) {
            DWORD type = REG_NONE;
            DWORD size = static_cast<DWORD>(buffer.size());
            const LSTATUS rc =
                RegQueryValueExW(key_.get(), wname.c_str(), nullptr, &type, buffer.data(), &size);
            if (rc == ERROR_MORE_DATA) {
                // The value may grow between calls; ask again with the size just reported.
                buffer.resize(size > buffer.size() ? size : buffer.size() * 2);
                continue;
            }
            if (rc != ERROR_SUCCESS) {
                return failure(static_cast<uint32_t>(rc));
            }
            RegValue value;
            value.name = name;
            // The registry's type number is cast as is into RegType.
            value.type = static_cast<RegType>(type);
            // size is the byte count the successful call reported, not the buffer's length.
            value.data = decodeData(type, buffer.data(), size);
            return value;
        }
    }

    Status writeString(const std::string& name, const std::string& text) override {
        const std::wstring wtext = toWide(text);
        // The size counts the terminating zero: "ab" is 3 characters, 6 bytes.
        const DWORD bytes = static_cast<DWORD>((wtext.size() + 1) * sizeof(wchar_t));
        return check(RegSetValueExW(key_.get(), toWide(name).c_str(), 0, REG_SZ,
                                    reinterpret_cast<const BYTE*>(wtext.c_str()), bytes));
    }

    Status writeDword(const std::string& name, uint32_t value) override {
        const DWORD data = value;
        return check(RegSetValueExW(key_.get(), toWide(name).c_str(), 0, REG_DWORD,
                                    reinterpret_cast<const BYTE*>(&data), sizeof(data)));
    }

    Status deleteValue(const std::string& name) override {
        return check(RegDeleteValueW(key_.get(), toWide(name).c_str()));
    }

    Result<std::vector<RegValue>> values() override {
        DWORD maxName = 0;
        DWORD maxData = 0;
        LSTATUS rc = RegQueryInfoKeyW(key_.get(), nullptr, nullptr, nullptr, nullptr, nullptr,
                                      nullptr, nullptr, &maxName, &maxData, nullptr, nullptr);
        if (rc != ERROR_SUCCESS) {
            return failure(static_cast<uint32_t>(rc));
        }
        // maxName excludes the terminator, hence the extra character; data keeps at least 1 byte
        // even when every value is empty.
        std::wstring name(maxName + 1, L'\0');
        std::vector<BYTE> data(maxData > 0 ? maxData : 1);
        std::vector<RegValue> result;
        // index advances only after a value is read, so a value that grew is retried at the same
        // index.
        for (DWORD index = 0;;) {
            DWORD nameLen = static_cast<DWORD>(name.size());
            DWORD dataLen = static_cast<DWORD>(data.size());
            DWORD type = REG_NONE;
            rc = RegEnumValueW(key_.get(), index, name.data(), &nameLen, nullptr, &type,
                               data.data(), &dataLen);
            if (rc == ERROR_NO_MORE_ITEMS) {
                return result;
            }
            if (rc == ERROR_MORE_DATA) {
                // A value grew since the key was measured: enlarge both buffers and retry it.
                name.resize(name.size() * 2 + 256);
                data.resize(data.size() * 2 + 256);
                continue;
            }
            if (rc != ERROR_SUCCESS) {
                return failure(static_cast<uint32_t>(rc));
            }
            RegValue value;
            // On return nameLen counts characters without the terminator.
            value.name = fromWide(std::wstring_view(name.data(), nameLen));
            value.type = static_cast<RegType>(type);
            value.data = decodeData(type, data.data(), dataLen);
            result.push_back(std::move(value));
            ++index;
        }
    }

private:
    static Status check(LSTATUS rc) {
        return rc == ERROR_SUCCESS ? ok() : failure(static_cast<uint32_t>(rc));
    }

    UniqueHkey key_;
};

}  // namespace

Result<std::unique_ptr<RegistryKey>> Win32Registry::openKey(RegRoot root, const std::string& path,
                                                            RegAccess access, bool create) {
    const std::wstring wpath = toWide(path);
    UniqueHkey key;
    LSTATUS rc;
    if (create) {
        // Opens the key if it exists or makes it; REG_OPTION_NON_VOLATILE keeps a new key across
        // restarts.
        rc = RegCreateKeyExW(rootKey(root), wpath.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                             samFor(access), nullptr, key.put(), nullptr);
    } else {
        rc = RegOpenKeyExW(rootKey(root), wpath.c_str(), 0, samFor(access), key.put());
    }
    if (rc != ERROR_SUCCESS) {
        return failure(static_cast<uint32_t>(rc));
    }
    // The key handle moves into the object and is closed when it is destroyed.
    return std::unique_ptr<RegistryKey>(std::make_unique<Win32RegistryKey>(std::move(key)));
}

Status Win32Registry::deleteTree(RegRoot root, const std::string& path) {
    // Both "" and "\\\\" fail here, so RegDeleteTreeW is only ever given a named subkey, which it
    // removes with everything beneath it.
    if (path.find_first_not_of("\\") == std::string::npos) {
        return failure(err::kInvalidParameter);
    }
    const LSTATUS rc = RegDeleteTreeW(rootKey(root), toWide(path).c_str());
    return rc == ERROR_SUCCESS ? ok() : failure(static_cast<uint32_t>(rc));
}

}  // namespace platform
