#include "platform/win32/win32_own_folder.h"

#include <windows.h>

#include <winternl.h>

#include <utility>

#include "platform/win32/folder_entry.h"
#include "platform/win32/handle_write.h"
#include "platform/win32/last_error.h"
#include "platform/win32/wide.h"
#include "platform/win32/win32_handles.h"

namespace platform::win32 {

namespace {

// What a held folder's handle may do: list it, pass through it, add files and folders to it and
// read its attributes.
constexpr ACCESS_MASK kFolderAccess = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_ADD_FILE |
                                      FILE_ADD_SUBDIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
// Others may open a held folder as they open any (to list it, to watch it), but neither delete
// nor rename it. What is made through it lands in it even should it become a link meanwhile:
// the name of a new entry is looked up in the folder held, not along a path.
constexpr ULONG kFolderSharing = FILE_SHARE_READ | FILE_SHARE_WRITE;

// What bears a name in a folder.
enum class Bearer {
    Nothing,
    Folder,  // a folder of its own, not a reparse point
    Other,   // a reparse point of any kind (junction, symbolic link, ...) or a file
};

struct Found {
    Bearer bearer = Bearer::Nothing;
    DWORD attributes = 0;
    UniqueKernelHandle handle;  // the entry itself, opened for deletion; none for Nothing
};

Result<Found> examineEntry(HANDLE root, const std::wstring& name) {
    Found found;
    auto opened =
        openInFolder(root, name, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN, 0);
    if (!opened) {
        if (opened.code() == ERROR_FILE_NOT_FOUND) {
            return found;
        }
        return opened.status();
    }
    found.handle = std::move(*opened);
    const auto examined = examine(found.handle.get());
    if (!examined) {
        return examined.status();
    }
    found.attributes = examined->attributes;
    found.bearer = examined->folder && !(found.attributes & FILE_ATTRIBUTE_REPARSE_POINT)
                       ? Bearer::Folder
                       : Bearer::Other;
    return found;
}

// Clears the name for a new entry: nothing is there, or what was there is removed as itself. A
// folder of its own stays when keepFolder is set and fails with err::kAccessDenied otherwise.
Status clearName(HANDLE root, const std::wstring& name, bool keepFolder) {
    auto found = examineEntry(root, name);
    if (!found) {
        return found.status();
    }
    if (found->bearer == Bearer::Folder) {
        return keepFolder ? ok() : failure(err::kAccessDenied);
    }
    // A link goes as the link, a file or hard link loses this name only; the name is free once
    // found's handle closes, at the latest.
    return found->bearer == Bearer::Other ? deleteByHandle(found->handle.get(), found->attributes)
                                          : ok();
}

// What an entry is opened as: how, and whether a folder of its own already there is taken.
struct Opening {
    bool keepFolder;
    ACCESS_MASK access;
    ULONG sharing;
    ULONG disposition;
    ULONG options;
};

// The entry name of the folder root opened anew as opening says, after clearName.
Status openEntry(HANDLE root, const std::string& name, const Opening& opening,
                 UniqueKernelHandle& opened) {
    if (!isOwnFolderEntryName(name)) {
        return failure(err::kInvalidName);
    }
    const std::wstring wide = toWide(name);
    if (Status cleared = clearName(root, wide, opening.keepFolder); !cleared) {
        return cleared;
    }
    auto entry = openInFolder(root, wide, opening.access, opening.sharing, opening.disposition,
                              opening.options);
    if (!entry) {
        return entry.status();
    }
    opened = std::move(*entry);
    return ok();
}

class Win32OwnFolder : public OwnFolder {
public:
    Win32OwnFolder(UniqueKernelHandle handle, std::string path)
        : handle_(std::move(handle)), path_(std::move(path)) {}

    const std::string& path() const override { return path_; }
    Result<std::unique_ptr<OwnFolder>> folder(const std::string& name) override;
    Status writeFile(const std::string& name, std::string_view bytes) override;

private:
    UniqueKernelHandle handle_;
    std::string path_;
};

// A folder handle, opened without following a reparse point, as an OwnFolder once it shows
// itself to be a folder of its own.
Result<std::unique_ptr<OwnFolder>> hold(UniqueKernelHandle handle, std::string path) {
    if (Status own = checkOwnFolder(handle.get()); !own) {
        return own;
    }
    return std::unique_ptr<OwnFolder>(
        std::make_unique<Win32OwnFolder>(std::move(handle), std::move(path)));
}

Result<std::unique_ptr<OwnFolder>> Win32OwnFolder::folder(const std::string& name) {
    // Whatever appeared in the name meanwhile is opened as itself and refused by hold().
    const Opening opening{.keepFolder = true,
                          .access = kFolderAccess,
                          .sharing = kFolderSharing,
                          .disposition = FILE_OPEN_IF,
                          .options = FILE_DIRECTORY_FILE};
    UniqueKernelHandle opened;
    if (Status status = openEntry(handle_.get(), name, opening, opened); !status) {
        return status;
    }
    return hold(std::move(opened), joinPath(path_, name));
}

Status Win32OwnFolder::writeFile(const std::string& name, std::string_view bytes) {
    // FILE_CREATE: a name taken again meanwhile fails rather than being written through.
    const Opening opening{.keepFolder = false,
                          .access = GENERIC_WRITE,
                          .sharing = FILE_SHARE_READ,
                          .disposition = FILE_CREATE,
                          .options = FILE_NON_DIRECTORY_FILE};
    UniqueKernelHandle file;
    if (Status status = openEntry(handle_.get(), name, opening, file); !status) {
        return status;
    }
    return writeAll(file.get(), bytes);
}

}  // namespace

Status checkOwnFolder(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(handle, &information)) {
        return lastError();
    }
    if (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        return failure(err::kAccessDenied);
    }
    if (!(information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return failure(err::kDirectory);
    }
    return ok();
}

Result<std::unique_ptr<OwnFolder>> openOwnFolder(const std::wstring& path,
                                                 const std::string& shownPath) {
    UniqueKernelHandle folder(
        CreateFileW(path.c_str(), kFolderAccess, kFolderSharing, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!folder.valid()) {
        return lastError();
    }
    return hold(std::move(folder), shownPath);
}

}  // namespace platform::win32
