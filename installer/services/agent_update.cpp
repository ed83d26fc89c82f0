#include "installer/services/agent_update.h"

#include "installer/services/service_folder.h"
#include "platform/zip/zip_extract.h"
#include "platform/zip/zip_reader.h"

bool extractAgent(const OperationContext& context, const std::string& workFolder) {
    const platform::Platform& platform = context.platform();
    const auto folder = serviceFolder(platform.registry());
    if (!folder) {
        context.Log("Агент не обновлён: служба PortRelay не установлена");
        return false;
    }
    const std::string package =
        platform::joinPath(platform::joinPath(workFolder, "Setup"), "Skylet.zip");
    auto archive = platform::zip::ZipReader::openFile(platform.files(), package);
    if (!archive) {
        context.Log("Агент не обновлён: " + package + ": " + archive.message());
        return false;
    }
    const auto unpacked = platform::zip::extractAll(archive.value(), platform.files(), *folder);
    if (!unpacked) {
        context.Log("Агент не обновлён: " + package + " -> " + *folder + ": " + unpacked.message());
        return false;
    }
    return true;
}

bool updateAgent(const OperationContext& context) {
    TaskSink& sink = context.sink();
    sink.SetStatus("Обновление Агента");
    sink.SetProgress(80);
    if (!extractAgent(context, context.workspace().workFolder)) {
        sink.Step(StepCode::AgentFailed);
        sink.SetResult(ResultCode::AgentFailed);
        return false;
    }
    sink.SetProgress(90);
    sink.Step(StepCode::AgentUpdated);
    sink.SetStatus("Устройство успешно обновлено!");
    return true;
}
