#include "installer/services/installed_program.h"

#include <optional>

#include "installer/context/shipped_file.h"
#include "platform/zip/zip_reader.h"

namespace {

std::string folderOf(const std::string& path) {
    const size_t separator = path.find_last_of("\\/");
    return separator == std::string::npos ? std::string() : path.substr(0, separator);
}

// Why path may not count as administrators' own, or nothing when it does.
std::optional<std::string> changeableRefusal(platform::Files& files, const std::string& path) {
    auto only = files.onlyAdministratorsCanChange(path);
    if (!only) {
        return "доступ к " + path + " не проверен (ошибка " + std::to_string(only.code()) + ")";
    }
    if (!*only) {
        return path + " может изменить не только администратор";
    }
    return std::nullopt;
}

}  // namespace

InstalledProgram checkInstalledProgram(const platform::Platform& platform, const std::string& path,
                                       std::string_view package, std::string_view member) {
    platform::Files& files = platform.files();
    auto read = files.readAndHold(path);
    if (!read) {
        return {nullptr, "файл не читается (ошибка " + std::to_string(read.code()) + ")"};
    }
    // The folder before the file: in a folder someone else may change, the file can be replaced
    // whatever its own access says.
    for (const std::string& place : {folderOf(path), path}) {
        if (auto refusal = changeableRefusal(files, place)) {
            return {nullptr, *refusal};
        }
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
