#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "platform/result.h"
#include "platform/win32/win32_handles.h"

namespace platform::win32 {

// Opens `name` in the folder open as `folder`: by the handle, so whatever the folder's path leads
// to by now plays no part, and never through a link: a junction or symbolic link of that name is
// opened itself (FILE_OPEN_REPARSE_POINT), not what it points to. access, share, disposition and
// options are NtCreateFile's; SYNCHRONIZE is added. Fails with the Windows error nearest to the
// NTSTATUS (ERROR_FILE_NOT_FOUND where nothing bears the name).
Result<UniqueKernelHandle> openInFolder(HANDLE folder, const std::wstring& name, ACCESS_MASK access,
                                        ULONG share, ULONG disposition, ULONG options);

// The names in the folder open as `folder` (opened with FILE_LIST_DIRECTORY), read from the
// handle, not by its path; without "." and "..".
Result<std::vector<std::wstring>> namesInFolder(HANDLE folder);

// What a handle shows of the object it was opened on.
struct Examined {
    DWORD attributes = 0;
    DWORD links = 0;
    bool link = false;  // a junction or symbolic link, or a reparse point of a kind not known
    bool folder = false;
};

Result<Examined> examine(HANDLE handle);

// Marks the object of the handle for deletion: the name goes, never what a link points to, and a
// file's other names (hard links) keep its attributes. The handle must have been opened with
// DELETE (and FILE_WRITE_ATTRIBUTES for a read-only object on systems before Windows 10 1809);
// attributes are the object's, as examine read them.
Status deleteByHandle(HANDLE handle, DWORD attributes);

}  // namespace platform::win32
