// ZIP archives: the reader, every member's content and the extraction into a folder, which must
// refuse every entry that would land outside it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/zip/zip_extract.h"
#include "platform/zip/zip_reader.h"
#include "tests/fakes/fake_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto reader =
        platform::zip::ZipReader::open(std::string(reinterpret_cast<const char*>(data), size));
    if (!reader) {
        return 0;
    }
    for (const auto& entry : reader->entries()) {
        (void)reader->read(entry);
    }
    fakes::FakeFiles files;
    files.addFolder("C:\\Work");
    (void)platform::zip::extractAll(*reader, files, "C:\\Work\\Setup");
    for (std::string path : files.filePaths()) {
        // Either separator joins the parts, as on the systems the code runs on.
        std::replace(path.begin(), path.end(), '/', '\\');
        if (path.rfind("C:\\Work\\Setup\\", 0) != 0) {
            __builtin_trap();  // written outside the target folder
        }
    }
    return 0;
}
