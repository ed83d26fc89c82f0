#include "platform/win32/folder_entry.h"

#include <winternl.h>

#include "platform/win32/last_error.h"

namespace platform::win32 {

namespace {

// NTSTATUS answers of ntdll as the Windows error codes they stand for.
Status ntFailure(NTSTATUS status) {
    const ULONG code = RtlNtStatusToDosError(status);
    return failure(code == ERROR_MR_MID_NOT_FOUND ? err::kGenFailure : code);
}

}  // namespace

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

}  // namespace platform::win32
