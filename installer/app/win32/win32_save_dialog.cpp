/*
 * Asks for a file path with the common save dialog, converting the request's strings to wide ones
 * and the chosen path back; nullopt means nothing was chosen.
 */
#include "installer/app/win32/win32_save_dialog.h"

#include <commdlg.h>

#include <vector>

#include "platform/win32/wide.h"

std::optional<std::string> Win32SaveDialog::askFileName(const SaveDialogRequest& request) {
    using platform::win32::toWide;
    // 32768 wide characters hold long paths; copying at most size - 1 always leaves a terminating
    // zero.
    std::vector<wchar_t> file(32768, L'\0');
    const std::wstring name = toWide(request.defaultName);
    name.copy(file.data(), file.size() - 1);
    // "name\0pattern\0\0"
    std::wstring filter = toWide(request.filterName);
    filter += L'\0';
    filter += toWide(request.filterPattern);
    // The final zero of the pair comes from c_str's own terminator.
    filter += L'\0';
    std::wstring extension = toWide(request.defaultExtension);
    // lpstrDefExt takes the extension without its dot, so ".png" is passed as "png".
    if (!extension.empty() && extension.front() == L'.') {
        extension.erase(0, 1);
    }
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof(dialog);
    dialog.hwndOwner = owner_;
    dialog.lpstrFilter = filter.c_str();
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = file.data();
    dialog.nMaxFile = static_cast<DWORD>(file.size());
    dialog.lpstrDefExt = extension.c_str();
    // Prompts before overwriting, requires an existing folder, and leaves the process's current
    // directory unchanged.
    dialog.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_EXPLORER;
    if (!GetSaveFileNameW(&dialog)) {
        return std::nullopt;  // cancelled, or the dialog could not be shown: nothing is written
    }
    return platform::win32::fromWide(file.data());
}
