#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace platform {

// The separator of the platform the program is built for; paths in the core are UTF-8 text.
#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

// Joins two path parts with exactly one separator between them.
std::string joinPath(std::string_view base, std::string_view part);

// A file open for appending. Every write goes to the operating system at once (no user-space
// buffer), so what was written survives a killed process.
class AppendFile {
public:
    virtual ~AppendFile() = default;
    virtual Status write(std::string_view bytes) = 0;
};

// A file read whole and held open: until this object goes, nobody can write, rename or delete
// it (Windows; POSIX has no such hold and only keeps the bytes), while others may still read and
// run it.
class HeldFile {
public:
    virtual ~HeldFile() = default;
    virtual const std::string& bytes() const = 0;
};

struct DirEntry {
    std::string name;
    bool isDirectory = false;
};

// Files and folders. Paths are UTF-8; failures carry the Windows error code (the POSIX backend
// maps errno onto the nearest one).
class Files {
public:
    virtual ~Files() = default;
    virtual bool exists(const std::string& path) = 0;
    virtual bool isDirectory(const std::string& path) = 0;
    // Creates the folder and any missing parents; an existing folder is success.
    virtual Status createDirectories(const std::string& path) = 0;
    // True when the path's last part is a link rather than a folder or file of its own: on
    // Windows any reparse point (junction, symbolic link, mount point, ...), on POSIX a symbolic
    // link. Its target is not looked at. False when nothing is there or it cannot be examined.
    virtual bool isLink(const std::string& path) = 0;
    // Creates a new folder that only the system and administrators can change (Windows: the
    // descriptor kProtectedFolderSddl of platform/folder_access.h, so files and folders made in
    // it later inherit that access; POSIX: mode 0755). Missing parents are created with the
    // default access first. Anything already in the folder's place, a folder, a file or a link,
    // fails with err::kAlreadyExists and is left as it was: a folder someone else made first
    // may already hold their files.
    virtual Status createProtectedFolder(const std::string& path) = 0;
    // Gives an existing folder, and everything in it, the access of createProtectedFolder
    // again, whoever made them: the owner becomes Administrators (POSIX: root), and the folder
    // and every file and folder inside get the protected access list in place of their own
    // (POSIX: no write for group and others), so that nobody else can change them or give
    // themselves access back. Nothing is followed: the walk holds every folder on its way open so
    // that none can be swapped, and a link met inside is left as it is (neither it nor its
    // target is changed); the rest is protected and the call then fails with
    // err::kAccessDenied, as a folder with someone else's link in it is not protected. A link in
    // the folder's own place fails with err::kAccessDenied and nothing behind it is changed; a
    // file fails with err::kDirectory; a missing folder with err::kFileNotFound or
    // err::kPathNotFound.
    virtual Status protectFolder(const std::string& path) = 0;
    // Whether only the system and administrators can change what is at path: it is no link
    // (Windows: no reparse point; POSIX: no symbolic link), its owner is LocalSystem,
    // Administrators or the owner this process gives what it makes (POSIX: root or this
    // process's user), and no entry of its access list lets anyone else write to it, delete it,
    // or change its access or owner (POSIX: no write for group and others). Read from
    // the object itself, never through a link. Fails with the error that kept it from being
    // examined (err::kFileNotFound or err::kPathNotFound when nothing is there).
    virtual Result<bool> onlyAdministratorsCanChange(const std::string& path) = 0;
    // What tells the file or folder at path apart from any other, as long as it exists: its
    // volume's serial number and its index there (POSIX: device and inode), as text. A link in
    // its place is not followed and fails with err::kAccessDenied; nothing there fails as a
    // missing file does.
    virtual Result<std::string> identity(const std::string& path) = 0;
    // Deletes a folder with everything in it; a missing folder is err::kPathNotFound/kFileNotFound,
    // a file err::kDirectory. A junction or symbolic link inside is removed itself, never what it
    // points to; when the folder itself is such a link, only the link goes. Nothing is ever
    // followed, whatever others change while it runs: each entry is opened in the folder already
    // open (by handle or descriptor, never again by a path through the folders above it) and as
    // itself, and what it is (folder, file, link) is read from what was opened, not from the
    // listing; so a folder swapped for a junction or link after it was listed goes as the link.
    // A failure stops the walk; what was deleted stays deleted.
    virtual Status removeTree(const std::string& path) = 0;
    virtual Status removeFile(const std::string& path) = 0;
    virtual Result<std::string> readFile(const std::string& path) = 0;
    // Creates or truncates the file and writes all bytes. An existing file that is read-only,
    // hidden or system (Windows attributes) is replaced all the same.
    virtual Status writeFile(const std::string& path, std::string_view bytes) = 0;
    virtual Status copyFile(const std::string& from, const std::string& to) = 0;
    // Puts the file `from` in the place of `to` in one step: `to` is replaced whole or stays as
    // it was, never half-written. The data of `from` reaches the disk before the name changes.
    // Both must be on the same volume (a file beside its target is).
    virtual Status replaceFile(const std::string& from, const std::string& to) = 0;
    // The first maxBytes bytes of a regular file, or all of it when it is shorter. Anything that
    // is not a regular file fails at once without reading, so a device, pipe or terminal given
    // as a file cannot keep the caller waiting: a folder with err::kAccessDenied, the others
    // with err::kInvalidParameter.
    virtual Result<std::string> readFilePrefix(const std::string& path, size_t maxBytes) = 0;
    // Reads the whole file and holds it (see HeldFile), so that what was read is what another
    // program opening it meanwhile gets. Fails as readFile does, and with err::kSharingViolation
    // when someone has it open for writing or deleting.
    virtual Result<std::unique_ptr<HeldFile>> readAndHold(const std::string& path) = 0;
    // Opens (creating if missing) for appending at the end. Other processes may read the file
    // while it is open but not write it. For a file the elevated program writes in a folder others
    // may write (the log in the current directory), it is opened so that it cannot be redirected:
    // the folder must be where the path says (no junction, mount point or symbolic link on the
    // way: its final path is the one given), the file is opened in that folder as itself, and it
    // must be a regular file with this one name. A link in the file's place, a file with another
    // name too (a hard link), a folder through a link, a folder or device in the file's place:
    // err::kAccessDenied, and nothing is created or written anywhere else.
    virtual Result<std::unique_ptr<AppendFile>> openForAppend(const std::string& path) = 0;
    // Reads a whole existing file with the checks of openForAppend (and without creating it): for
    // what the elevated program sends of a file in a folder others may write. A missing file is
    // err::kFileNotFound or err::kPathNotFound; a refused one err::kAccessDenied.
    virtual Result<std::string> readUnredirected(const std::string& path) = 0;
    // The folder's entries without "." and ".."; a listing cut short by an error fails with it.
    virtual Result<std::vector<DirEntry>> list(const std::string& path) = 0;
};

}  // namespace platform
