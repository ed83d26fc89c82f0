#pragma once

#include <string>
#include <utility>
#include <vector>

#include "installer/context/shipped_file.h"
#include "installer/context/workspace.h"
#include "platform/zip/zip_writer.h"
#include "tests/fakes/fake_platform.h"

namespace testsupport {

// The program's payload in a test: members (payload name such as "Setup/PortRelay.zip", bytes)
// packed into the fake program's payload resource and unpacked into the work folder, as start-up
// leaves them. A later call replaces the resource with its own members.
inline void shipPayload(fakes::FakePlatform& test, const Workspace& workspace,
                        const std::vector<std::pair<std::string, std::string>>& members) {
    platform::zip::ZipWriter zip(platform::LocalTime{2026, 1, 1, 0, 0, 0, 0});
    for (const auto& [name, bytes] : members) {
        (void)zip.addFile(name, bytes);
        test.files.addFile(shippedFilePath(workspace, name), bytes);
    }
    test.resources.put(kPayloadResource, zip.finish());
}

}  // namespace testsupport
