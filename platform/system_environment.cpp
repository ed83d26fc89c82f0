/*
 * Builds a process environment from the machine's registry and the System's folders alone, never
 * from the calling process's own environment. systemEnvironment fills one Variables table in a
 * fixed order: the Windows folder names, program and data folders from the registry, the machine
 * environment, then the Windows folder names again, ComSpec, TEMP, TMP and Path. Each later set
 * overrides an earlier one. The result is sorted by name without regard to case, as
 * ProcessLaunch::environment asks.
 */
#include "platform/system_environment.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <tuple>
#include <utility>

#include "platform/files.h"
#include "platform/processes.h"

namespace platform {

namespace {

constexpr const char* kCurrentVersionKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
constexpr const char* kProfileListKey =
    "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList";

// ASCII only: other bytes, including those of UTF-8 sequences, pass unchanged.
char upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string upperCase(std::string_view text) {
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(), upper);
    return result;
}

bool sameName(std::string_view a, std::string_view b) {
    return upperCase(a) == upperCase(b);
}

// Variables by name, compared as Windows compares them: without regard to case.
class Variables {
public:
    std::optional<std::string> get(std::string_view name) const {
        const auto it = find(name);
        return it == entries_.end() ? std::nullopt : std::optional<std::string>(it->second);
    }

    // A name that is empty or holds '=' is dropped, since block() writes NAME=value and such a
    // name could not be read back. An existing name keeps its first spelling and takes the new
    // value.
    void set(std::string_view name, std::string value) {
        if (name.empty() || name.find('=') != std::string_view::npos) {
            return;
        }
        const auto it = find(name);
        if (it != entries_.end()) {
            it->second = std::move(value);
        } else {
            entries_.emplace_back(std::string(name), std::move(value));
        }
    }

    // %NAME% replaced by the value of NAME; a name not defined, and a lone "%", stay as written.
    std::string expand(std::string_view text) const {
        std::string result;
        size_t at = 0;
        while (at < text.size()) {
            const size_t open = text.find('%', at);
            if (open == std::string_view::npos) {
                break;
            }
            const size_t close = text.find('%', open + 1);
            if (close == std::string_view::npos) {
                break;
            }
            // With NAME defined and X not, "%X%NAME%" copies "%X" and resumes at the second '%',
            // which then opens "%NAME%". "%%" looks up the empty name, which set() never stores,
            // so it stays.
            const auto value = get(text.substr(open + 1, close - open - 1));
            if (!value) {
                // The closing "%" may open the next name.
                result.append(text.substr(at, close - at));
                at = close;
                continue;
            }
            result.append(text.substr(at, open - at));
            result += *value;
            at = close + 1;
        }
        result.append(text.substr(at));
        return result;
    }

    // set() keeps names unique without regard to case, so no two sort keys are equal and the order
    // is fully determined.
    std::vector<std::string> block() const {
        auto sorted = entries_;
        std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
            return upperCase(a.first) < upperCase(b.first);
        });
        std::vector<std::string> block;
        for (const auto& [name, value] : sorted) {
            block.push_back(name + "=" + value);
        }
        return block;
    }

private:
    using Entries = std::vector<std::pair<std::string, std::string>>;

    Entries::iterator find(std::string_view name) {
        return std::find_if(entries_.begin(), entries_.end(),
                            [&](const auto& e) { return sameName(e.first, name); });
    }
    Entries::const_iterator find(std::string_view name) const {
        return std::find_if(entries_.begin(), entries_.end(),
                            [&](const auto& e) { return sameName(e.first, name); });
    }

    Entries entries_;
};

// A key that cannot be opened or listed reads as no values.
std::vector<RegValue> machineValues(Registry& registry, const char* path) {
    auto key = registry.openKey(RegRoot::LocalMachine, path, RegAccess::Read, false);
    if (!key) {
        return {};
    }
    auto values = key.value()->values();
    return values ? std::move(*values) : std::vector<RegValue>{};
}

// The first string value matching without regard to case; a value of another type with that name
// is passed over.
std::optional<RegValue> machineValue(Registry& registry, const char* path, const char* name) {
    for (RegValue& value : machineValues(registry, path)) {
        if (value.isString() && sameName(value.name, name)) {
            return std::move(value);
        }
    }
    return std::nullopt;
}

// A folder named in the registry, as an absolute path, or none.
std::optional<std::string> machineFolder(Registry& registry, const Variables& variables,
                                         const char* path, const char* name) {
    const auto value = machineValue(registry, path, name);
    if (!value) {
        return std::nullopt;
    }
    // Only REG_EXPAND_SZ text is expanded, against the variables set so far. A text that still
    // begins with an unresolved %NAME% fails the absolute-path test.
    std::string folder =
        value->type == RegType::ExpandString ? variables.expand(value->text()) : value->text();
    if (!isAbsoluteWindowsPath(folder)) {
        return std::nullopt;
    }
    return folder;
}

// The folder an entry names, for comparing: "\\" for "/", no separator at the end, upper case.
std::string folderKey(std::string path) {
    // "c:/Windows/" becomes "C:\WINDOWS", while a drive root such as "C:\" keeps its separator.
    std::replace(path.begin(), path.end(), '/', '\\');
    while (path.size() > 3 && path.back() == '\\') {
        path.pop_back();
    }
    return upperCase(path);
}

// The system's folders, then every absolute entry of the machine's Path not yet listed.
std::string searchPath(const std::vector<std::string>& systemFolders,
                       const std::string& machinePath) {
    std::vector<std::string> entries;
    // Relative and empty entries are dropped, as is a folder already listed, so the first spelling
    // wins and the system folders stay in front.
    auto add = [&](std::string entry) {
        if (!isAbsoluteWindowsPath(entry)) {
            return;
        }
        const std::string key = folderKey(entry);
        if (std::none_of(entries.begin(), entries.end(),
                         [&](const std::string& e) { return folderKey(e) == key; })) {
            entries.push_back(std::move(entry));
        }
    };
    for (const std::string& folder : systemFolders) {
        add(folder);
    }
    size_t at = 0;
    // "<=" lets an empty Path and the piece after a trailing ';' reach add(), which drops them.
    // System folders "C:\Windows\system32" and "C:\Windows" with machine Path
    // "c:\windows\;bin;D:\Tools" give "C:\Windows\system32;C:\Windows;D:\Tools".
    while (at <= machinePath.size()) {
        const size_t end = std::min(machinePath.find(';', at), machinePath.size());
        add(machinePath.substr(at, end - at));
        at = end + 1;
    }
    std::string path;
    for (const std::string& entry : entries) {
        path += (path.empty() ? "" : ";") + entry;
    }
    return path;
}

}  // namespace

std::vector<std::string> systemEnvironment(Registry& registry, System& system) {
    const std::string windows = system.windowsFolder();
    const std::string systemFolder = system.systemFolder();
    const bool windowsKnown = isAbsoluteWindowsPath(windows);
    const bool systemKnown = isAbsoluteWindowsPath(systemFolder);

    Variables variables;
    // Run before the registry reads so their expanding texts can use %SystemRoot%, and again after
    // the machine environment so values stored there cannot replace these. SystemDrive is the
    // drive letter and colon.
    const auto setWindowsFolder = [&] {
        if (windowsKnown) {
            variables.set("SystemRoot", windows);
            variables.set("windir", windows);
            variables.set("SystemDrive", windows.substr(0, 2));
        }
    };
    setWindowsFolder();
    // A folder that is missing, unreadable or not absolute leaves its variable unset. ProgramData
    // and ALLUSERSPROFILE read the same value.
    for (const auto& [name, path, value] :
         {std::tuple{"ProgramFiles", kCurrentVersionKey, "ProgramFilesDir"},
          std::tuple{"CommonProgramFiles", kCurrentVersionKey, "CommonFilesDir"},
          std::tuple{"ProgramData", kProfileListKey, "ProgramData"},
          std::tuple{"ALLUSERSPROFILE", kProfileListKey, "ProgramData"}}) {
        if (auto folder = machineFolder(registry, variables, path, value)) {
            variables.set(name, std::move(*folder));
        }
    }

    const std::vector<RegValue> machine = machineValues(registry, kMachineEnvironmentKey);
    // All REG_SZ values go in first, so an expanding value can use any plain one. Among expanding
    // values, only those enumerated earlier are seen.
    for (const RegType type : {RegType::String, RegType::ExpandString}) {
        for (const RegValue& value : machine) {
            if (value.type == type) {
                variables.set(value.name, type == RegType::String ? value.text()
                                                                  : variables.expand(value.text()));
            }
        }
    }

    setWindowsFolder();
    std::vector<std::string> systemFolders;
    // ComSpec, TEMP and TMP override the machine's values. When their folder is unknown, they keep
    // whatever the machine environment gave.
    if (systemKnown) {
        variables.set("ComSpec", joinPath(systemFolder, "cmd.exe"));
        systemFolders.push_back(systemFolder);
    }
    if (windowsKnown) {
        const std::string temp = joinPath(windows, "Temp");
        variables.set("TEMP", temp);
        variables.set("TMP", temp);
        systemFolders.push_back(windows);
    }
    if (systemKnown) {
        systemFolders.push_back(joinPath(systemFolder, "Wbem"));
    }
    // The machine's Path, already expanded above, follows the system folders. The machine's
    // spelling of the name is kept.
    variables.set("Path", searchPath(systemFolders, variables.get("Path").value_or("")));
    return variables.block();
}

}  // namespace platform
