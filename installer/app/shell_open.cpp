#include "installer/app/shell_open.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string_view>

#include "installer/context/shipped_file.h"
#include "installer/services/bridge_places.h"
#include "platform/child_process.h"
#include "platform/url.h"

namespace {

// RFC 3986's unreserved and reserved characters and '%'.
bool isUrlCharacter(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
        return true;
    }
    return std::string_view("-._~:/?#[]@!$&'()*+,;=%").find(c) != std::string_view::npos;
}

std::optional<std::string> webPageRefusal(const std::string& address) {
    if (!std::all_of(address.begin(), address.end(), isUrlCharacter)) {
        return "в адресе недопустимые символы";
    }
    const auto parts = platform::parseUrl(address);
    if (!parts || !parts->secure) {
        return "не адрес https://";
    }
    return std::nullopt;
}

// The name for the log: a control character would start a line of its own there.
std::string forLog(std::string name) {
    for (char& c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            c = '?';
        }
    }
    return name;
}

}  // namespace

bool openWithShell(const OperationContext& context, const ShellTarget& target, bool shown) {
    const platform::Platform& platform = context.platform();
    std::string file = target.name;
    std::optional<std::string> refusal;
    // Held until the shell has opened it: a shipped file is checked and then opened as it was.
    std::unique_ptr<platform::HeldFile> held;
    switch (target.kind) {
        case ShellTarget::Kind::WebPage:
            refusal = webPageRefusal(target.name);
            break;
        case ShellTarget::Kind::InstalledFile:
            if (!isInBridgeInstallFolder(platform, target.name)) {
                refusal = "файл не в папке " + bridgeInstallFolder(platform);
            }
            break;
        case ShellTarget::Kind::ShippedFile: {
            file = shippedFilePath(context.workspace(), target.name);
            auto read = platform.files().readAndHold(file);
            if (!read) {
                refusal = "файл не читается (ошибка " + std::to_string(read.code()) + ")";
                break;
            }
            held = std::move(*read);
            if (auto checked = checkShippedBytes(platform, target.name, file, held->bytes());
                !checked) {
                refusal = checked.message();
            }
            break;
        }
    }
    if (refusal) {
        context.Log("Не открыто: " + *refusal + ": " + forLog(target.name));
        return false;
    }
    if (auto opened = target.kind == ShellTarget::Kind::WebPage
                          ? platform.processes().shellOpen(file, "", "open", shown)
                          : platform::openProgram(platform, file, shown);
        !opened) {
        context.Log("Не открыто: ошибка " + std::to_string(opened.code()) + ": " + forLog(file));
        return false;
    }
    return true;
}
