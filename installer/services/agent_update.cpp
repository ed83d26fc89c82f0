/*
 * Unpacks the shipped agent archive into the PortRelay service's folder. extractAgent runs fixed
 * steps in order: find the service folder, read and check the package, open it as a zip, protect
 * the folder when it is the bridge's install folder, then extract. Each step that fails stops the
 * run with a log line and an outcome that names the step and its code. updateAgent only sets the
 * status and progress before calling it.
 */
#include "installer/services/agent_update.h"

#include "installer/context/bridge_places.h"
#include "installer/context/shipped_file.h"
#include "installer/services/service_folder.h"
#include "platform/zip/zip_extract.h"
#include "platform/zip/zip_reader.h"

AgentUpdateOutcome extractAgent(const OperationContext& context) {
    const platform::Platform& platform = context.platform();
    const auto folder = serviceFolder(platform.registry());
    if (!folder) {
        context.Log("Агент не обновлён: служба PortRelay не установлена");
        return {AgentUpdateEnd::NoServiceFolder};
    }
    // The package is checked against the program's own copy before anything in the service folder
    // is touched.
    auto package = readShippedFile(platform, context.workspace(), kAgentPackage);
    if (!package) {
        context.Log("Агент не обновлён: " + package.message());
        return {AgentUpdateEnd::PackageRefused, package.code()};
    }
    const std::string packagePath = shippedFilePath(context.workspace(), kAgentPackage);
    auto archive = platform::zip::ZipReader::open(std::move(*package));
    if (!archive) {
        context.Log("Агент не обновлён: " + packagePath + ": " + archive.message());
        return {AgentUpdateEnd::PackageRefused, archive.code()};
    }
    // The agent runs at logon with the highest rights and this program opens it: in the bridge's
    // folder, which an older installer may have left open to every user, only administrators may
    // change it before it is written.
    if (isBridgeInstallFolder(platform, *folder)) {
        // Protection happens only for the bridge's install folder; any other service folder is
        // written with its access as it is.
        if (auto protectedFolder = platform.files().protectFolder(*folder); !protectedFolder) {
            context.Log("Агент не обновлён: доступ к " + *folder + " не ограничен (ошибка " +
                        std::to_string(protectedFolder.code()) + ")");
            return {AgentUpdateEnd::FolderNotProtected, protectedFolder.code()};
        }
    }
    // A failure here may come after earlier files were already written; those are not removed.
    const auto unpacked = platform::zip::extractAll(archive.value(), platform.files(), *folder);
    if (!unpacked) {
        context.Log("Агент не обновлён: " + packagePath + " -> " + *folder + ": " +
                    unpacked.message());
        return {AgentUpdateEnd::NotUnpacked, unpacked.code()};
    }
    return {AgentUpdateEnd::Ok};
}

AgentUpdateOutcome updateAgent(const OperationContext& context) {
    TaskSink& sink = context.sink();
    sink.SetStatus("Обновление Агента");
    // Progress is fixed at 80 for this stage.
    sink.SetProgress(80);
    return extractAgent(context);
}
