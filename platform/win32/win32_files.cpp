#include "platform/win32/win32_files.h"

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>
#include <winternl.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/folder_access.h"
#include "platform/win32/last_error.h"
#include "platform/win32/protected_descriptor.h"
#include "platform/win32/wide.h"
#include "platform/win32/win32_handles.h"

namespace platform {

namespace {

using win32::fromWide;
using win32::lastError;
using win32::protectedFolderDescriptor;
using win32::toWide;
using win32::UniqueFindHandle;
using win32::UniqueKernelHandle;
using win32::UniqueLocalMemory;

Status writeAll(HANDLE file, std::string_view bytes) {
    while (!bytes.empty()) {
        const DWORD chunk =
            static_cast<DWORD>(bytes.size() > 0x10000000 ? 0x10000000 : bytes.size());
        DWORD written = 0;
        if (!WriteFile(file, bytes.data(), chunk, &written, nullptr)) {
            return lastError();
        }
        if (written == 0) {
            return failure(err::kWriteFault);
        }
        bytes.remove_prefix(written);
    }
    return ok();
}

class Win32AppendFile : public AppendFile {
public:
    explicit Win32AppendFile(HANDLE handle) : handle_(handle) {}
    Status write(std::string_view bytes) override { return writeAll(handle_.get(), bytes); }

private:
    UniqueKernelHandle handle_;
};

// NTSTATUS answers of ntdll as the Windows error codes they stand for.
Status ntFailure(NTSTATUS status) {
    const ULONG code = RtlNtStatusToDosError(status);
    return failure(code == ERROR_MR_MID_NOT_FOUND ? err::kGenFailure : code);
}

// Opens `name` in the folder open as `folder`: by the handle, so whatever the folder's path leads
// to by now plays no part, and never through a link: a junction or symbolic link of that name is
// opened itself (FILE_OPEN_REPARSE_POINT), not what it points to.
Result<UniqueKernelHandle> openInFolder(HANDLE folder, const std::wstring& name, ACCESS_MASK access,
                                        ULONG share, ULONG disposition, ULONG options) {
    if (name.empty() || name.size() > 32767 / sizeof(wchar_t)) {
        return failure(err::kInvalidParameter);
    }
    UNICODE_STRING objectName;
    objectName.Buffer = const_cast<PWSTR>(name.c_str());
    objectName.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
    objectName.MaximumLength = objectName.Length;
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &objectName, OBJ_CASE_INSENSITIVE, folder, nullptr);
    IO_STATUS_BLOCK io{};
    HANDLE opened = nullptr;
    const NTSTATUS status = NtCreateFile(
        &opened, access | SYNCHRONIZE, &attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL, share,
        disposition, options | FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
    if (!NT_SUCCESS(status)) {
        return ntFailure(status);
    }
    return UniqueKernelHandle(opened);
}

// What a handle shows of the object it was opened on.
struct Examined {
    DWORD attributes = 0;
    DWORD links = 0;
    bool link = false;  // a junction or symbolic link, or a reparse point of a kind not known
    bool folder = false;
};

Result<Examined> examine(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(handle, &information)) {
        return lastError();
    }
    Examined found;
    found.attributes = information.dwFileAttributes;
    found.links = information.nNumberOfLinks;
    found.folder = (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        // A name surrogate (junction, symbolic link, ...) stands for another object and goes as
        // itself; a tag that cannot be read counts as one. Other reparse points (placeholders,
        // deduplicated files) are the file or folder itself.
        FILE_ATTRIBUTE_TAG_INFO tag{};
        found.link =
            !GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag) ||
            IsReparseTagNameSurrogate(tag.ReparseTag);
    }
    return found;
}

// Marks the object of the handle for deletion: the name goes, never what a link points to. The
// handle must have been opened with DELETE (and FILE_WRITE_ATTRIBUTES for a read-only object on
// systems before Windows 10 1809).
Status deleteByHandle(HANDLE handle, DWORD attributes) {
    // Windows 10 1809 and later: the name goes at once (POSIX semantics, where the volume has
    // them) and read-only is no obstacle. Older systems (and wine) refuse the class.
    constexpr auto kDispositionInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
    constexpr DWORD kIgnoreReadOnly = 0x10;  // FILE_DISPOSITION_FLAG_IGNORE_READONLY_ATTRIBUTE
    FILE_DISPOSITION_INFO_EX dispositionEx{FILE_DISPOSITION_FLAG_DELETE |
                                           FILE_DISPOSITION_FLAG_POSIX_SEMANTICS | kIgnoreReadOnly};
    if (SetFileInformationByHandle(handle, kDispositionInfoEx, &dispositionEx,
                                   sizeof dispositionEx)) {
        return ok();
    }
    if (GetLastError() == ERROR_DIR_NOT_EMPTY) {
        return lastError();
    }
    // Read-only is cleared through the same handle for the deletion and set again afterwards: a
    // file with another name (a hard link) keeps its attributes.
    const bool readOnly = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
    FILE_BASIC_INFO basic{};
    if (readOnly) {
        const DWORD cleared = attributes & ~FILE_ATTRIBUTE_READONLY;
        basic.FileAttributes = cleared != 0 ? cleared : FILE_ATTRIBUTE_NORMAL;
        SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic);
    }
    FILE_DISPOSITION_INFO disposition{TRUE};
    const bool marked =
        SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition);
    const Status outcome = marked ? ok() : lastError();
    if (readOnly) {
        basic.FileAttributes = attributes;
        SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic);
    }
    return outcome;
}

// The names in the folder open as `folder`, read from the handle (not by its path).
Result<std::vector<std::wstring>> namesInFolder(HANDLE folder) {
    std::vector<std::wstring> names;
    std::vector<ULONGLONG> buffer(64 * 1024 / sizeof(ULONGLONG));  // aligned for the records
    FILE_INFO_BY_HANDLE_CLASS kind = FileIdBothDirectoryRestartInfo;
    for (;;) {
        if (!GetFileInformationByHandleEx(folder, kind, buffer.data(),
                                          static_cast<DWORD>(buffer.size() * sizeof(ULONGLONG)))) {
            if (GetLastError() == ERROR_NO_MORE_FILES) {
                return names;
            }
            return lastError();
        }
        kind = FileIdBothDirectoryInfo;
        const char* at = reinterpret_cast<const char*>(buffer.data());
        for (;;) {
            const auto* record = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(at);
            std::wstring name(record->FileName, record->FileNameLength / sizeof(wchar_t));
            if (name != L"." && name != L"..") {
                names.push_back(std::move(name));
            }
            if (record->NextEntryOffset == 0) {
                break;
            }
            at += record->NextEntryOffset;
        }
    }
}

// Access and sharing of every object the walk opens: enough to list a folder, read what the
// object is, clear read-only and delete it; others may go on using it meanwhile.
constexpr ACCESS_MASK kWalkAccess =
    DELETE | FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES;
constexpr ULONG kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

std::wstring stripTrailingSeparators(std::wstring path) {
    while (path.size() > 3 && (path.back() == L'\\' || path.back() == L'/')) {
        path.pop_back();
    }
    return path;
}

// Path texts compare as Windows compares names: ordinal, without case.
bool samePath(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// The path the object of the handle has now, every link on the way resolved: "C:\..." or
// "\\server\share\...".
Result<std::wstring> finalPath(HANDLE handle) {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD size = GetFinalPathNameByHandleW(handle, path.data(),
                                                     static_cast<DWORD>(path.size()),
                                                     FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (size == 0) {
            return lastError();
        }
        if (size < path.size()) {
            path.resize(size);
            break;
        }
        path.resize(size + 1);
    }
    if (path.rfind(L"\\\\?\\UNC\\", 0) == 0) {
        path = L"\\\\" + path.substr(8);
    } else if (path.rfind(L"\\\\?\\", 0) == 0) {
        path = path.substr(4);
    }
    return stripTrailingSeparators(path);
}

// The absolute form of a path as given, each part under its long name (a short 8.3 name would
// differ from the final path for no harm); links on the way are kept as they are spelled.
std::wstring expectedPath(const std::wstring& path) {
    std::wstring full(MAX_PATH, L'\0');
    for (;;) {
        const DWORD size = GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()),
                                            full.data(), nullptr);
        if (size == 0) {
            return path;
        }
        if (size < full.size()) {
            full.resize(size);
            break;
        }
        full.resize(size + 1);
    }
    std::wstring longName(full.size() + MAX_PATH, L'\0');
    const DWORD size =
        GetLongPathNameW(full.c_str(), longName.data(), static_cast<DWORD>(longName.size()));
    if (size != 0 && size < longName.size()) {
        longName.resize(size);
        return stripTrailingSeparators(longName);
    }
    return stripTrailingSeparators(full);
}

// Opens a file in a folder that others may write so that it cannot be redirected (see
// Files::openForAppend): the folder is opened by its path and must be where the path says (no
// junction, symbolic link or mount point on the way), the file is opened in that folder by its
// handle and as itself, and it must be a file of its own with this one name.
Result<UniqueKernelHandle> openUnredirected(const std::string& path, ACCESS_MASK access,
                                            ULONG share, ULONG disposition) {
    const std::wstring full = expectedPath(toWide(path));
    const size_t cut = full.find_last_of(L"\\/");
    if (cut == std::wstring::npos || cut + 1 == full.size()) {
        return failure(err::kInvalidParameter);
    }
    const std::wstring folderPath = full.substr(0, cut == 2 ? 3 : cut);  // "C:\" keeps its "\"
    const std::wstring name = full.substr(cut + 1);
    // Followed as any path is; what the handle holds is checked next. A rename of the folder
    // after the check leaves the file in this folder still: it is not another one.
    UniqueKernelHandle folder(CreateFileW(folderPath.c_str(), FILE_TRAVERSE | FILE_READ_ATTRIBUTES,
                                          kShareAll, nullptr, OPEN_EXISTING,
                                          FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!folder.valid()) {
        return lastError();
    }
    const auto folderFinal = finalPath(folder.get());
    if (!folderFinal) {
        return folderFinal.status();
    }
    if (!samePath(*folderFinal, stripTrailingSeparators(folderPath))) {
        return failure(err::kAccessDenied);
    }
    auto file = openInFolder(folder.get(), name, access | FILE_READ_ATTRIBUTES, share, disposition,
                             FILE_NON_DIRECTORY_FILE);
    if (!file) {
        return file.status();
    }
    const auto found = examine(file->get());
    if (!found) {
        return found.status();
    }
    if (found->link || found->folder || found->links != 1 ||
        GetFileType(file->get()) != FILE_TYPE_DISK) {
        return failure(err::kAccessDenied);
    }
    const auto fileFinal = finalPath(file->get());
    if (!fileFinal) {
        return fileFinal.status();
    }
    if (!samePath(*fileFinal, expectedPath(full))) {
        return failure(err::kAccessDenied);
    }
    return file;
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

Status Win32Files::removeTree(const std::string& path) {
    const std::wstring top = stripTrailingSeparators(toWide(path));
    // The folder itself may be a link: then the link goes, and what it points to stays.
    UniqueKernelHandle root(CreateFileW(top.c_str(), kWalkAccess | SYNCHRONIZE, kShareAll, nullptr,
                                        OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                        nullptr));
    if (!root.valid()) {
        return lastError();
    }
    const auto rootFound = examine(root.get());
    if (!rootFound) {
        return rootFound.status();
    }
    if (rootFound->link) {
        return deleteByHandle(root.get(), rootFound->attributes);
    }
    if (!rootFound->folder) {
        return failure(err::kDirectory);
    }

    // Depth first, by handles: every entry is opened in the folder already open (not by a path
    // that a swapped folder could lead elsewhere) and as itself (a junction or symbolic link put
    // in its place after the listing is opened as the link); what it is comes from that handle,
    // and a folder is walked only through it. Explicit frames: a planted tree of any depth
    // costs memory, not stack.
    struct Frame {
        UniqueKernelHandle folder;
        DWORD attributes;
        std::string shown;  // for afterListing
        std::vector<std::wstring> names;
        size_t next = 0;
    };
    std::vector<Frame> frames;
    auto enter = [&](UniqueKernelHandle folder, DWORD attributes, std::string shown) -> Status {
        auto names = namesInFolder(folder.get());
        if (!names) {
            return names.status();
        }
        afterListing(shown);
        frames.push_back({std::move(folder), attributes, std::move(shown), std::move(*names), 0});
        return ok();
    };
    if (Status entered = enter(std::move(root), rootFound->attributes, fromWide(top)); !entered) {
        return entered;
    }
    while (!frames.empty()) {
        Frame& frame = frames.back();
        if (frame.next == frame.names.size()) {
            // Everything listed is gone: the folder goes, its name when the handle closes.
            if (Status removed = deleteByHandle(frame.folder.get(), frame.attributes); !removed) {
                return removed;
            }
            frames.pop_back();
            continue;
        }
        const std::wstring& name = frame.names[frame.next++];
        auto entry = openInFolder(frame.folder.get(), name, kWalkAccess, kShareAll, FILE_OPEN,
                                  FILE_OPEN_FOR_BACKUP_INTENT);
        if (!entry) {
            if (isNotFound(entry.code())) {
                continue;  // gone since the listing
            }
            return entry.status();
        }
        const auto found = examine(entry->get());
        if (!found) {
            return found.status();
        }
        if (found->folder && !found->link) {
            std::string shown = frame.shown + "\\" + fromWide(name);
            if (Status entered = enter(std::move(*entry), found->attributes, std::move(shown));
                !entered) {
                return entered;
            }
            continue;
        }
        if (Status removed = deleteByHandle(entry->get(), found->attributes); !removed) {
            return removed;
        }
    }
    return ok();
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
    // FILE_APPEND_DATA alone makes every write land at the current end of the file. Others may
    // read while it is open, not write, rename or delete it.
    auto file = openUnredirected(path, FILE_APPEND_DATA, FILE_SHARE_READ, FILE_OPEN_IF);
    if (!file) {
        return file.status();
    }
    return std::unique_ptr<AppendFile>(std::make_unique<Win32AppendFile>(file->release()));
}

Result<std::string> Win32Files::readUnredirected(const std::string& path) {
    auto file = openUnredirected(path, FILE_READ_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 FILE_OPEN);
    if (!file) {
        return file.status();
    }
    return readToEnd(file->get());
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
