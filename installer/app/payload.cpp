#include "installer/app/payload.h"

#include "installer/context/shipped_file.h"
#include "platform/zip/zip_extract.h"
#include "platform/zip/zip_reader.h"

namespace {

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
    // A link would send the payload, and later the deletion at closing, wherever it points.
    if (files.isLink(workspace.workFolder)) {
        return failed(platform::err::kAccessDenied,
                      workspace.workFolder +
                          " is a link or junction, not a folder of its own: it is not used");
    }

    if (files.isDirectory(workspace.workFolder)) {
        if (files.exists(workspace.setupFolder)) {
            if (auto removed = files.removeTree(workspace.setupFolder); !removed) {
                return failed(removed.code(), "cannot delete " + workspace.setupFolder);
            }
        }
    } else if (auto created = files.createDirectories(workspace.workFolder); !created) {
        return failed(created.code(), "cannot create " + workspace.workFolder);
    }

    const std::string archivePath = platform::joinPath(workspace.workFolder, "Packages.zip");
    if (auto written = files.writeFile(archivePath, *resource); !written) {
        return failed(written.code(), "cannot write " + archivePath);
    }
    {
        auto archive = platform::zip::ZipReader::openFile(files, archivePath);
        if (!archive) {
            return failed(archive.code(), archive.message());
        }
        if (auto extracted = platform::zip::extractAll(*archive, files, workspace.workFolder);
            !extracted) {
            return failed(extracted.code(), archivePath + ": " + extracted.message());
        }
    }
    if (auto removed = files.removeFile(archivePath); !removed) {
        return failed(removed.code(), "cannot delete " + archivePath);
    }
    return {};
}
