#include "platform/win32/win32_files.h"

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <algorithm>

#include "platform/folder_access.h"
#include "platform/win32/handle_write.h"
#include "platform/win32/last_error.h"
#include "platform/win32/wide.h"
#include "platform/win32/win32_handles.h"
#include "platform/win32/win32_own_folder.h"

namespace platform {

namespace {

using win32::fromWide;
using win32::lastError;
using win32::toWide;
using win32::UniqueFindHandle;
using win32::UniqueKernelHandle;
using win32::UniqueLocalMemory;
using win32::writeAll;

class Win32AppendFile : public AppendFile {
public:
    explicit Win32AppendFile(HANDLE handle) : handle_(handle) {}
    Status write(std::string_view bytes) override { return writeAll(handle_.get(), bytes); }

private:
    UniqueKernelHandle handle_;
};

std::wstring stripTrailingSeparators(std::wstring path) {
    while (path.size() > 3 && (path.back() == L'\\' || path.back() == L'/')) {
        path.pop_back();
    }
    return path;
}

// A junction or a symbolic link (a name-surrogate reparse point): deleting one removes the link,
// and walking into one would delete what it points to.
bool isNameSurrogate(DWORD attributes, DWORD reparseTag) {
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) && IsReparseTagNameSurrogate(reparseTag);
}

// A link to a folder goes with RemoveDirectoryW, a link to a file or a file with DeleteFileW.
Status removeEntry(const std::wstring& path, DWORD attributes) {
    if (attributes & FILE_ATTRIBUTE_READONLY) {
        SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    }
    const bool removed = (attributes & FILE_ATTRIBUTE_DIRECTORY) ? RemoveDirectoryW(path.c_str())
                                                                 : DeleteFileW(path.c_str());
    return removed ? ok() : lastError();
}

Status removeTreeWide(const std::wstring& folder) {
    WIN32_FIND_DATAW data{};
    UniqueFindHandle find(FindFirstFileW((folder + L"\\*").c_str(), &data));
    if (!find.valid()) {
        return lastError();
    }
    do {
        const std::wstring name = data.cFileName;
        if (name == L"." || name == L"..") {
            continue;
        }
        const std::wstring child = folder + L"\\" + name;
        Status removed;
        if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
            !isNameSurrogate(data.dwFileAttributes, data.dwReserved0)) {
            removed = removeTreeWide(child);
        } else {
            removed = removeEntry(child, data.dwFileAttributes);
        }
        if (!removed) {
            return removed;
        }
    } while (FindNextFileW(find.get(), &data));
    if (GetLastError() != ERROR_NO_MORE_FILES) {
        return lastError();
    }
    find.reset();
    return RemoveDirectoryW(folder.c_str()) ? ok() : lastError();
}

// CREATE_ALWAYS refuses to replace a file that is read-only, hidden or system (as an earlier run
// or a user may have left it), so those attributes go first.
void clearReplaceBlockingAttributes(const std::wstring& path) {
    constexpr DWORD kBlocking =
        FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY) &&
        (attributes & kBlocking)) {
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    }
}

Result<std::string> readToEnd(HANDLE file) {
    std::string content;
    LARGE_INTEGER size{};
    if (GetFileSizeEx(file, &size)) {
        content.reserve(static_cast<size_t>(size.QuadPart));
    }
    char buffer[65536];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file, buffer, sizeof buffer, &got, nullptr)) {
            return lastError();
        }
        if (got == 0) {
            break;
        }
        content.append(buffer, got);
    }
    return content;
}

class Win32HeldFile : public HeldFile {
public:
    Win32HeldFile(UniqueKernelHandle handle, std::string bytes)
        : handle_(std::move(handle)), bytes_(std::move(bytes)) {}
    const std::string& bytes() const override { return bytes_; }

private:
    UniqueKernelHandle handle_;
    std::string bytes_;
};

// kProtectedFolderSddl as a descriptor of the system's own, into descriptor.
Status protectedFolderDescriptor(UniqueLocalMemory& descriptor) {
    PSECURITY_DESCRIPTOR made = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(toWide(kProtectedFolderSddl).c_str(),
                                                              SDDL_REVISION_1, &made, nullptr)) {
        return lastError();
    }
    descriptor.reset(made);
    return ok();
}

}  // namespace

bool Win32Files::exists(const std::string& path) {
    return GetFileAttributesW(toWide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool Win32Files::isDirectory(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(toWide(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

Status Win32Files::createDirectories(const std::string& path) {
    const std::wstring wide = stripTrailingSeparators(toWide(path));
    if (wide.empty()) {
        return failure(err::kPathNotFound);
    }
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? ok() : failure(err::kAlreadyExists);
    }
    const size_t slash = wide.find_last_of(L"\\/");
    if (slash != std::wstring::npos && slash > 0 && wide[slash - 1] != L':') {
        if (Status parent = createDirectories(fromWide(wide.substr(0, slash))); !parent) {
            return parent;
        }
    }
    if (!CreateDirectoryW(wide.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
        return lastError();
    }
    return ok();
}

bool Win32Files::isLink(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(stripTrailingSeparators(toWide(path)).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

Status Win32Files::createProtectedFolder(const std::string& path) {
    const std::wstring wide = stripTrailingSeparators(toWide(path));
    if (wide.empty()) {
        return failure(err::kPathNotFound);
    }
    const size_t slash = wide.find_last_of(L"\\/");
    if (slash != std::wstring::npos && slash > 0 && wide[slash - 1] != L':') {
        if (Status parent = createDirectories(fromWide(wide.substr(0, slash))); !parent) {
            return parent;
        }
    }
    UniqueLocalMemory descriptor;
    if (Status built = protectedFolderDescriptor(descriptor); !built) {
        return built;
    }
    // The descriptor is the folder's from its first moment: there is no time in which the
    // parent's entries let anyone else put something in it. An existing folder fails with
    // ERROR_ALREADY_EXISTS.
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor.get(), FALSE};
    return CreateDirectoryW(wide.c_str(), &attributes) ? ok() : lastError();
}

Status Win32Files::protectFolder(const std::string& path) {
    std::wstring wide = stripTrailingSeparators(toWide(path));
    // The folder itself, not what a link in its place points to; held without FILE_SHARE_DELETE
    // while its access is set, so it cannot be renamed, deleted or replaced by a link meanwhile
    // and the descriptor lands on the folder examined here.
    UniqueKernelHandle folder(CreateFileW(
        wide.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!folder.valid()) {
        return lastError();
    }
    if (Status own = win32::checkOwnFolder(folder.get()); !own) {
        return own;
    }
    UniqueLocalMemory descriptor;
    if (Status built = protectedFolderDescriptor(descriptor); !built) {
        return built;
    }
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL dacl = nullptr;
    if (!GetSecurityDescriptorDacl(descriptor.get(), &present, &dacl, &defaulted)) {
        return lastError();
    }
    // By name rather than through the handle: SetNamedSecurityInfoW passes the new inheritable
    // entries on to everything inside that inherits.
    const DWORD set =
        SetNamedSecurityInfoW(wide.data(), SE_FILE_OBJECT,
                              DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                              nullptr, nullptr, dacl, nullptr);
    return set == ERROR_SUCCESS ? ok() : failure(set);
}

Status Win32Files::removeTree(const std::string& path) {
    const std::wstring folder = stripTrailingSeparators(toWide(path));
    // The folder itself may be a link: then the link goes, and what it points to stays.
    WIN32_FIND_DATAW data{};
    UniqueFindHandle find(FindFirstFileW(folder.c_str(), &data));
    if (find.valid() && isNameSurrogate(data.dwFileAttributes, data.dwReserved0)) {
        return removeEntry(folder, data.dwFileAttributes);
    }
    return removeTreeWide(folder);
}

Status Win32Files::removeFile(const std::string& path) {
    return DeleteFileW(toWide(path).c_str()) ? ok() : lastError();
}

Result<std::string> Win32Files::readFile(const std::string& path) {
    UniqueKernelHandle file(CreateFileW(toWide(path).c_str(), GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) {
        return lastError();
    }
    return readToEnd(file.get());
}

Result<std::unique_ptr<HeldFile>> Win32Files::readAndHold(const std::string& path) {
    // Sharing reads only: a writer, a rename or a deletion fails while the handle is open, and
    // one that has the file open already makes this open fail. A program started from the file
    // opens it for reading and running, which the sharing allows.
    UniqueKernelHandle file(CreateFileW(toWide(path).c_str(), GENERIC_READ, FILE_SHARE_READ,
                                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) {
        return lastError();
    }
    auto bytes = readToEnd(file.get());
    if (!bytes) {
        return bytes.status();
    }
    return std::unique_ptr<HeldFile>(
        std::make_unique<Win32HeldFile>(std::move(file), std::move(*bytes)));
}

Status Win32Files::writeFile(const std::string& path, std::string_view bytes) {
    const std::wstring wide = toWide(path);
    clearReplaceBlockingAttributes(wide);
    UniqueKernelHandle file(CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) {
        return lastError();
    }
    return writeAll(file.get(), bytes);
}

Status Win32Files::copyFile(const std::string& from, const std::string& to) {
    return CopyFileW(toWide(from).c_str(), toWide(to).c_str(), FALSE) ? ok() : lastError();
}

Status Win32Files::replaceFile(const std::string& from, const std::string& to) {
    const std::wstring source = toWide(from);
    {
        // Without this the new name could survive a power cut that the data does not.
        UniqueKernelHandle file(CreateFileW(source.c_str(), GENERIC_WRITE,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file.valid()) {
            return lastError();
        }
        if (!FlushFileBuffers(file.get())) {
            return lastError();
        }
    }
    return MoveFileExW(source.c_str(), toWide(to).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
               ? ok()
               : lastError();
}

Result<std::string> Win32Files::readFilePrefix(const std::string& path, size_t maxBytes) {
    const std::wstring wide = toWide(path);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return failure(err::kAccessDenied);
    }
    UniqueKernelHandle file(CreateFileW(wide.c_str(), GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) {
        return lastError();
    }
    // Consoles, serial ports and pipes are not files: a read from them can wait for ever.
    if (GetFileType(file.get()) != FILE_TYPE_DISK) {
        return failure(err::kInvalidParameter);
    }
    std::string content;
    LARGE_INTEGER size{};
    if (GetFileSizeEx(file.get(), &size) && size.QuadPart >= 0) {
        content.reserve(static_cast<size_t>(std::min<unsigned long long>(
            maxBytes, static_cast<unsigned long long>(size.QuadPart))));
    }
    char buffer[65536];
    while (content.size() < maxBytes) {
        const DWORD wanted =
            static_cast<DWORD>(std::min<size_t>(sizeof buffer, maxBytes - content.size()));
        DWORD got = 0;
        if (!ReadFile(file.get(), buffer, wanted, &got, nullptr)) {
            return lastError();
        }
        if (got == 0) {
            break;
        }
        content.append(buffer, got);
    }
    return content;
}

Result<std::unique_ptr<AppendFile>> Win32Files::openForAppend(const std::string& path) {
    // FILE_APPEND_DATA alone makes every write land at the current end of the file.
    HANDLE handle = CreateFileW(toWide(path).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                                OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return lastError();
    }
    return std::unique_ptr<AppendFile>(std::make_unique<Win32AppendFile>(handle));
}

Result<std::unique_ptr<OwnFolder>> Win32Files::openOwnFolder(const std::string& path) {
    const std::wstring wide = stripTrailingSeparators(toWide(path));
    auto opened = win32::openOwnFolder(wide, path);
    if (opened || !isNotFound(opened.code())) {
        return opened;
    }
    if (Status made = createDirectories(path); !made) {
        return made;
    }
    return win32::openOwnFolder(wide, path);
}

Result<std::vector<DirEntry>> Win32Files::list(const std::string& path) {
    std::vector<DirEntry> entries;
    WIN32_FIND_DATAW data{};
    UniqueFindHandle find(
        FindFirstFileW((stripTrailingSeparators(toWide(path)) + L"\\*").c_str(), &data));
    if (!find.valid()) {
        return lastError();
    }
    do {
        const std::wstring name = data.cFileName;
        if (name != L"." && name != L"..") {
            entries.push_back(
                {fromWide(name), (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
        }
    } while (FindNextFileW(find.get(), &data));
    // A listing cut short by an error is not the whole folder.
    if (GetLastError() != ERROR_NO_MORE_FILES) {
        return lastError();
    }
    return entries;
}

}  // namespace platform
