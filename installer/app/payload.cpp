/*
 * Unpacks the program's embedded payload archive into the work folder and reports the first step
 * that fails as a PayloadOutcome. The steps run in this order: read the resource, check that a
 * work folder exists, open the archive, hold the work folder as its own handle, delete any old
 * Setup folder, then extract every entry through that handle.
 */
#include "installer/app/payload.h"

#include "installer/context/shipped_file.h"
#include "platform/zip/zip_extract.h"
#include "platform/zip/zip_reader.h"

namespace {

// Every failure carries a nonzero code. A step that reports 0 becomes err::kGenFailure, so callers
// that test errorCode != 0, as runStartup does, still see the failure.
PayloadOutcome failed(uint32_t code, std::string message) {
    return {false, code == 0 ? platform::err::kGenFailure : code, std::move(message)};
}

}  // namespace

PayloadOutcome extractPayload(platform::Platform& platform, const Workspace& workspace) {
    auto resource = platform.resources().rcdata(kPayloadResource);
    if (!resource) {
        return {true, resource.code(), "the INSTALL_PACKAGES resource cannot be read"};
    }
    platform::Files& files = platform.files();
    if (workspace.workFolder.empty()) {
        return failed(platform::err::kPathNotFound, "no application-data folder");
    }
    auto archive = platform::zip::ZipReader::open(std::move(*resource));
    if (!archive) {
        return failed(archive.code(), std::string(kPayloadResource) + ": " + archive.message());
    }
    // Held as itself until the payload is out. A link in its place would send the payload, and
    // later the deletion at closing, wherever it points.
    auto work = files.openOwnFolder(workspace.workFolder);
    if (!work) {
        return failed(work.code(),
                      files.isLink(workspace.workFolder)
                          ? workspace.workFolder +
                                " is a link or junction, not a folder of its own: it is not used"
                          : "cannot open " + workspace.workFolder);
    }
    // The stale Setup folder is deleted by path before extraction, while the extraction itself
    // writes through the held work-folder handle.
    if (files.exists(workspace.setupFolder)) {
        if (auto removed = files.removeTree(workspace.setupFolder); !removed) {
            return failed(removed.code(), "cannot delete " + workspace.setupFolder);
        }
    }
    if (auto extracted = platform::zip::extractAll(*archive, **work); !extracted) {
        return failed(extracted.code(), std::string(kPayloadResource) + ": " + extracted.message());
    }
    return {};
}
