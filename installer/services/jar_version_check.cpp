#include "installer/services/jar_version_check.h"

#include "installer/services/manifest_value.h"
#include "installer/services/protected_folder.h"
#include "installer/services/service_folder.h"
#include "installer/services/version_number.h"
#include "platform/zip/zip_reader.h"

namespace {

// Blanks and control characters, the carriage return among them, gone from both ends.
std::string trimmed(const std::string& text) {
    size_t first = 0;
    size_t last = text.size();
    while (first < last && static_cast<unsigned char>(text[first]) <= 0x20) {
        ++first;
    }
    while (last > first && static_cast<unsigned char>(text[last - 1]) <= 0x20) {
        --last;
    }
    return text.substr(first, last - first);
}

}  // namespace

bool isJarVersionCurrent(const OperationContext& context, const JarRequirement& jar) {
    if (context.devMode()) {
        return false;
    }
    const platform::Platform& platform = context.platform();
    const auto folder = serviceFolder(platform.registry());
    if (!folder) {
        return false;
    }
    const std::string jarPath = platform::joinPath(*folder, jar.jar);
    // What runs from a folder others can change is not a current installation, whatever its
    // manifest says: it is installed anew, and so made administrators' only.
    if (!isProtectedFolder(platform, *folder)) {
        context.Log("Установка в " + *folder +
                    " не считается текущей: её может изменить не только администратор");
        return false;
    }
    auto archive = platform::zip::ZipReader::openFile(platform.files(), jarPath);
    if (!archive) {
        return false;
    }
    auto manifest = archive.value().read("META-INF/MANIFEST.MF");
    if (!manifest) {
        return false;
    }
    auto text = platform.text().toUtf8(manifest.value(), platform::CodePage::Ansi);
    if (!text) {
        return false;
    }
    const auto installed = versionNumber(trimmed(manifestValue(text.value(), jar.key)));
    const auto required = versionNumber(jar.minimum);
    return installed && required && *installed >= *required;
}
