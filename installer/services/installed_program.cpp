/*
 * Decides whether a program file may run elevated. A folder others can change refuses it before
 * anything is read. Otherwise the file is read and held, the named member of the payload package
 * is read, and the two must be equal byte for byte. A refusal returns no held file and a Russian
 * text for the log.
 */
#include "installer/services/installed_program.h"

#include "installer/context/shipped_file.h"
#include "platform/zip/zip_reader.h"

namespace {

// "C:\A\b.exe" gives "C:\A"; a path with neither slash nor backslash gives the empty text.
std::string folderOf(const std::string& path) {
    const size_t separator = path.find_last_of("\\/");
    return separator == std::string::npos ? std::string() : path.substr(0, separator);
}

}  // namespace

InstalledProgram checkInstalledProgram(const platform::Platform& platform, const std::string& path,
                                       bool folderProtected, std::string_view package,
                                       std::string_view member) {
    // In a folder someone else may change, the file, or what it loads beside it, can be replaced
    // whatever the file's own access says.
    if (!folderProtected) {
        return {nullptr, folderOf(path) + " может изменить не только администратор"};
    }
    // The file is read and held first, so the bytes compared below are those of the very file
    // handed back to the caller.
    auto read = platform.files().readAndHold(path);
    if (!read) {
        return {nullptr, "файл не читается (ошибка " + std::to_string(read.code()) + ")"};
    }
    auto packed = readOwnPayloadMember(platform, package);
    if (!packed) {
        return {nullptr, "пакет " + std::string(package) + " не читается: " + packed.message()};
    }
    auto archive = platform::zip::ZipReader::open(std::move(*packed));
    if (!archive) {
        return {nullptr, "пакет " + std::string(package) + " не читается: " + archive.message()};
    }
    auto own = archive->read(member);
    if (!own) {
        return {nullptr, "пакет " + std::string(package) + " не читается: " + own.message()};
    }
    if (*own != (*read)->bytes()) {
        return {nullptr, "файл не тот, что в пакете " + std::string(package)};
    }
    return {std::move(*read), {}};
}
