// The protected folders: who owns them, who may change them, and taking one over whole.
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <string>
#include <vector>

#include "platform/folder_access.h"
#include "platform/win32/last_error.h"
#include "platform/win32/protected_descriptor.h"
#include "platform/win32/wide.h"
#include "platform/win32/win32_files.h"
#include "platform/win32/win32_handles.h"

namespace platform {

namespace win32 {

Status protectedFolderDescriptor(UniqueLocalMemory& descriptor) {
    PSECURITY_DESCRIPTOR made = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(toWide(kProtectedFolderSddl).c_str(),
                                                              SDDL_REVISION_1, &made, nullptr)) {
        return lastError();
    }
    descriptor.reset(made);
    return ok();
}

}  // namespace win32

namespace {

using win32::lastError;
using win32::toWide;
using win32::UniqueFindHandle;
using win32::UniqueKernelHandle;
using win32::UniqueLocalMemory;

// Rights that let their holder change a file or folder, its content, its access or its owner.
constexpr ACCESS_MASK kChangeRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA |
                                      FILE_WRITE_ATTRIBUTES | FILE_DELETE_CHILD | DELETE |
                                      WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;

// The owner this process gives what it makes (TOKEN_OWNER): for an elevated administrator,
// Administrators, unless the machine's policy makes the creator the owner.
class DefaultOwner {
public:
    DefaultOwner() {
        HANDLE raw = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) {
            return;
        }
        UniqueKernelHandle token(raw);
        DWORD size = 0;
        GetTokenInformation(token.get(), TokenOwner, nullptr, 0, &size);
        buffer_.resize(size);
        if (size == 0 ||
            !GetTokenInformation(token.get(), TokenOwner, buffer_.data(), size, &size)) {
            buffer_.clear();
        }
    }
    PSID sid() const {
        return buffer_.empty() ? nullptr
                               : reinterpret_cast<const TOKEN_OWNER*>(buffer_.data())->Owner;
    }

private:
    std::vector<BYTE> buffer_;
};

// Administrators, the system, or the owner this elevated process gives what it makes itself:
// nobody without administrator rights can make something owned by any of them.
bool isAdministratorsOrSystem(PSID sid) {
    if (sid == nullptr || !IsValidSid(sid)) {
        return false;
    }
    if (IsWellKnownSid(sid, WinBuiltinAdministratorsSid) ||
        IsWellKnownSid(sid, WinLocalSystemSid)) {
        return true;
    }
    static const DefaultOwner owner;
    return owner.sid() != nullptr && EqualSid(sid, owner.sid());
}

// Whether only administrators and the system get change rights from the list. A missing list
// lets everybody do anything. Denying entries only take rights away, and inherit-only ones do not
// apply to the object itself; an allowing entry of any other kind (object, callback) counts as
// giving its rights to somebody else.
bool onlyAdministratorsMayChange(PACL dacl) {
    if (dacl == nullptr) {
        return false;
    }
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* raw = nullptr;
        if (!GetAce(dacl, i, &raw)) {
            return false;
        }
        const auto* header = static_cast<const ACE_HEADER*>(raw);
        if (header->AceType == ACCESS_DENIED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE)) {
            continue;
        }
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) {
            return false;
        }
        auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(raw);
        if ((allowed->Mask & kChangeRights) != 0 &&
            !isAdministratorsOrSystem(reinterpret_cast<PSID>(&allowed->SidStart))) {
            return false;
        }
    }
    return true;
}

// The object itself, never what a link in its place points to, held without FILE_SHARE_DELETE:
// while open it cannot be renamed, deleted or replaced, so every name below it stays its own.
UniqueKernelHandle openUnfollowed(const std::wstring& path, DWORD access) {
    return UniqueKernelHandle(CreateFileW(
        path.c_str(), access | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

Result<DWORD> attributesOf(HANDLE object) {
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(object, &information)) {
        return lastError();
    }
    return information.dwFileAttributes;
}

// Gives every file and folder in the place of the protected folder its owner and access list.
class Protector {
public:
    Status prepare() {
        if (Status built = win32::protectedFolderDescriptor(descriptor_); !built) {
            return built;
        }
        BOOL present = FALSE;
        BOOL defaulted = FALSE;
        if (!GetSecurityDescriptorDacl(descriptor_.get(), &present, &dacl_, &defaulted)) {
            return lastError();
        }
        DWORD size = sizeof administrators_;
        if (!CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators_, &size)) {
            return lastError();
        }
        return ok();
    }

    // Administrators own it, and its list is the protected one, inherited from nobody.
    Status take(HANDLE object) {
        const DWORD set = SetSecurityInfo(object, SE_FILE_OBJECT,
                                          OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION |
                                              PROTECTED_DACL_SECURITY_INFORMATION,
                                          administrators_, nullptr, dacl_, nullptr);
        return set == ERROR_SUCCESS ? ok() : failure(set);
    }

    // Takes everything in the folder at path over; the folder is held open by the caller. A
    // link is neither changed nor entered.
    Status takeEntries(const std::wstring& folder) {
        WIN32_FIND_DATAW data{};
        UniqueFindHandle find(FindFirstFileExW((folder + L"\\*").c_str(), FindExInfoBasic, &data,
                                               FindExSearchNameMatch, nullptr, 0));
        if (!find.valid()) {
            return lastError();
        }
        do {
            const std::wstring name = data.cFileName;
            if (name == L"." || name == L"..") {
                continue;
            }
            const std::wstring path = folder + L"\\" + name;
            UniqueKernelHandle entry = openUnfollowed(path, READ_CONTROL | WRITE_DAC | WRITE_OWNER);
            if (!entry.valid()) {
                return lastError();
            }
            auto attributes = attributesOf(entry.get());
            if (!attributes) {
                return attributes.status();
            }
            if (*attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
                linkFound_ = true;
                continue;
            }
            if (Status taken = take(entry.get()); !taken) {
                return taken;
            }
            if (*attributes & FILE_ATTRIBUTE_DIRECTORY) {
                if (Status inner = takeEntries(path); !inner) {
                    return inner;
                }
            }
        } while (FindNextFileW(find.get(), &data));
        const DWORD ended = GetLastError();
        return ended == ERROR_NO_MORE_FILES ? ok() : failure(ended);
    }

    bool linkFound() const { return linkFound_; }

private:
    UniqueLocalMemory descriptor_;
    PACL dacl_ = nullptr;
    BYTE administrators_[SECURITY_MAX_SID_SIZE] = {};
    bool linkFound_ = false;
};

std::wstring withoutTrailingSeparators(std::wstring path) {
    while (path.size() > 3 && (path.back() == L'\\' || path.back() == L'/')) {
        path.pop_back();
    }
    return path;
}

}  // namespace

Status Win32Files::protectFolder(const std::string& path) {
    const std::wstring wide = withoutTrailingSeparators(toWide(path));
    UniqueKernelHandle folder = openUnfollowed(wide, READ_CONTROL | WRITE_DAC | WRITE_OWNER);
    if (!folder.valid()) {
        return lastError();
    }
    auto attributes = attributesOf(folder.get());
    if (!attributes) {
        return attributes.status();
    }
    if (*attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        return failure(err::kAccessDenied);
    }
    if (!(*attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return failure(err::kDirectory);
    }
    Protector protector;
    if (Status prepared = protector.prepare(); !prepared) {
        return prepared;
    }
    // The folder first: from then on nobody else can add to it, so the walk sees all there is.
    if (Status taken = protector.take(folder.get()); !taken) {
        return taken;
    }
    if (Status inner = protector.takeEntries(wide); !inner) {
        return inner;
    }
    return protector.linkFound() ? failure(err::kAccessDenied) : ok();
}

Result<bool> Win32Files::onlyAdministratorsCanChange(const std::string& path) {
    UniqueKernelHandle object =
        openUnfollowed(withoutTrailingSeparators(toWide(path)), READ_CONTROL);
    if (!object.valid()) {
        return lastError();
    }
    auto attributes = attributesOf(object.get());
    if (!attributes) {
        return attributes.status();
    }
    if (*attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        return false;
    }
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR raw = nullptr;
    const DWORD got = GetSecurityInfo(object.get(), SE_FILE_OBJECT,
                                      OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                      &owner, nullptr, &dacl, nullptr, &raw);
    if (got != ERROR_SUCCESS) {
        return failure(got);
    }
    UniqueLocalMemory descriptor(raw);
    return isAdministratorsOrSystem(owner) && onlyAdministratorsMayChange(dacl);
}

Result<std::string> Win32Files::identity(const std::string& path) {
    UniqueKernelHandle object = openUnfollowed(withoutTrailingSeparators(toWide(path)), 0);
    if (!object.valid()) {
        return lastError();
    }
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(object.get(), &information)) {
        return lastError();
    }
    if (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        return failure(err::kAccessDenied);
    }
    const uint64_t index =
        (static_cast<uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
    return std::to_string(information.dwVolumeSerialNumber) + "-" + std::to_string(index);
}

}  // namespace platform
