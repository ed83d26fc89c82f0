/*
 * Opens a web address or a shipped payload file after checking the target according to its kind.
 * openWithShell picks the check: webPageRefusal for addresses, or protectedShippedCopy for files,
 * which reads and verifies the file and then copies it to a protected folder. When a refusal is
 * set, it is logged and nothing opens. Otherwise a web page goes to the desktop user's shell, and
 * a file is started from its copy.
 */
#include "installer/app/shell_open.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "installer/app/protected_copy.h"
#include "installer/context/bridge_places.h"
#include "installer/context/shipped_file.h"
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
    // Characters are checked before parsing, so an address containing a space or a quote is
    // refused even if parseUrl would accept it.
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
        // Bytes 0x00–0x1F and DEL become '?', so "a\nb" is logged as "a?b". Bytes above 0x7F are
        // left as they are.
        if (byte < 0x20 || byte == 0x7F) {
            c = '?';
        }
    }
    return name;
}

// The copy of a shipped file that is still the program's own, in a folder only administrators
// can change; or nothing, with refusal set to why.
std::optional<std::string> protectedShippedCopy(const OperationContext& context,
                                                const std::string& member,
                                                std::optional<std::string>& refusal) {
    const platform::Platform& platform = context.platform();
    const std::string path = shippedFilePath(context.workspace(), member);
    auto read = platform.files().readFile(path);
    if (!read) {
        refusal = "файл не читается (ошибка " + std::to_string(read.code()) + ")";
        return std::nullopt;
    }
    if (auto checked = checkShippedBytes(platform, member, path, *read); !checked) {
        refusal = checked.message();
        return std::nullopt;
    }
    // The copy is named after the member's last part, so "Setup/stm32/x.exe" gives "x.exe". With
    // no '/', rfind returns npos, npos + 1 wraps to 0, and the whole name is kept.
    auto copy = copyToProtectedFolder(platform, member.substr(member.rfind('/') + 1), *read);
    if (!copy) {
        refusal =
            "файл не скопирован в папку, которую могут менять только администраторы (ошибка " +
            std::to_string(copy.code()) + ")";
        return std::nullopt;
    }
    return *copy;
}

}  // namespace

bool openWithShell(const OperationContext& context, const ShellTarget& target, bool shown) {
    const platform::Platform& platform = context.platform();
    std::string file = target.name;
    std::optional<std::string> refusal;
    switch (target.kind) {
        case ShellTarget::Kind::WebPage:
            refusal = webPageRefusal(target.name);
            break;
        case ShellTarget::Kind::ShippedFile:
            // On a refusal, value_or leaves file empty, but the refusal check below returns before
            // file is used.
            file = protectedShippedCopy(context, target.name, refusal).value_or("");
            break;
    }
    if (refusal) {
        context.Log("Не открыто: " + *refusal + ": " + forLog(target.name));
        return false;
    }
    // A web page is opened by the checked address in target.name. file differs from target.name
    // only for a ShippedFile.
    if (target.kind == ShellTarget::Kind::WebPage) {
        if (auto opened = platform.processes().openAsDesktopUser(target.name); !opened) {
            context.Log("Не открыто: оболочка рабочего стола пользователя недоступна (ошибка " +
                        std::to_string(opened.code()) + "): " + forLog(target.name));
            return false;
        }
        return true;
    }
    if (auto opened = platform::openProgram(platform, file, shown); !opened) {
        context.Log("Не открыто: ошибка " + std::to_string(opened.code()) + ": " + forLog(file));
        return false;
    }
    return true;
}
