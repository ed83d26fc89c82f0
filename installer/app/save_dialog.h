#pragma once

#include <optional>
#include <string>

// What the result page's save dialog shows.
struct SaveDialogRequest {
    std::string defaultName;       // "Настройки подключения"
    std::string defaultExtension;  // ".txt": added when the user types a name without one
    std::string filterName;        // "Текстовый файл"
    std::string filterPattern;     // "*.txt"
};

// The system's "save as" dialog, modal over the wizard; it asks before overwriting an existing
// file. The chosen full path, or nothing when the user cancelled.
class SaveDialog {
public:
    virtual ~SaveDialog() = default;
    virtual std::optional<std::string> askFileName(const SaveDialogRequest& request) = 0;
};
