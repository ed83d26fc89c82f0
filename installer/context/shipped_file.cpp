/*
 * Finds and checks the files start-up unpacked from the program's payload resource. openOwnPayload
 * opens the resource as a ZIP, readOwnPayload takes one member from it, checkShippedBytes compares
 * given bytes with that member, and readShippedFile reads the work-folder copy and returns it only
 * when the comparison passes. Each layer keeps the error code from below and adds a log message
 * naming what failed. Nothing is cached: every call reads the resource again.
 */
#include "installer/context/shipped_file.h"

#include <algorithm>

#include "platform/zip/zip_reader.h"

std::string shippedFilePath(const Workspace& workspace, std::string_view member) {
    std::string relative(member);
    // Payload names use '/' between folders; it becomes the platform's separator before joining,
    // so "Setup/PortRelay.zip" lies in a Setup folder under the work folder.
    std::replace(relative.begin(), relative.end(), '/', platform::kPathSeparator);
    return platform::joinPath(workspace.workFolder, relative);
}

platform::zip::ZipResult<platform::zip::ZipReader> openOwnPayload(
    const platform::Platform& platform) {
    using platform::zip::zipFailure;
    auto resource = platform.resources().rcdata(kPayloadResource);
    if (!resource) {
        return zipFailure(resource.code(), std::string("the program's own ") + kPayloadResource +
                                               " resource cannot be read (error " +
                                               std::to_string(resource.code()) + ")");
    }
    auto payload = platform::zip::ZipReader::open(std::move(*resource));
    if (!payload) {
        return zipFailure(payload.code(), "the program's own payload: " + payload.message());
    }
    return payload;
}

platform::zip::ZipResult<std::string> readOwnPayload(const platform::Platform& platform,
                                                     std::string_view member) {
    auto payload = openOwnPayload(platform);
    if (!payload) {
        return payload.error();
    }
    auto shipped = payload->read(member);
    if (!shipped) {
        return platform::zip::zipFailure(shipped.code(),
                                         "the program's own payload: " + shipped.message());
    }
    return shipped;
}

platform::zip::ZipStatus checkShippedBytes(const platform::Platform& platform,
                                           std::string_view member, const std::string& path,
                                           const std::string& bytes) {
    using platform::zip::zipFailure;
    auto shipped = readOwnPayload(platform, member);
    if (!shipped) {
        return shipped.error();
    }
    // Compared byte for byte with the copy just read from the resource, so a change of length or
    // of content alike is refused.
    if (*shipped != bytes) {
        return zipFailure(platform::err::kInvalidData,
                          path +
                              " is not the file this program carries: it was changed after "
                              "start-up, so it is not used");
    }
    return {};
}

platform::zip::ZipResult<std::string> readShippedFile(const platform::Platform& platform,
                                                      const Workspace& workspace,
                                                      std::string_view member) {
    const std::string path = shippedFilePath(workspace, member);
    auto found = platform.files().readFile(path);
    if (!found) {
        return platform::zip::zipFailure(
            found.code(), path + " cannot be read (error " + std::to_string(found.code()) + ")");
    }
    if (auto checked = checkShippedBytes(platform, member, path, *found); !checked) {
        return checked;
    }
    // Returns the bytes that were compared, so a caller never needs to read the file again.
    return std::move(*found);
}
