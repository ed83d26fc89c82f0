#include "installer/services/command_interpreter.h"

#include <algorithm>

#include "platform/processes.h"

namespace {

// Quotes do not keep these from cmd: it expands variables ("%", and "!" where delayed expansion
// is on), a quote would end the path's quotes, and a line end ends the command.
bool breaksQuotedPath(char c) {
    return c == '%' || c == '!' || c == '"' || static_cast<unsigned char>(c) < 0x20;
}

bool plainArgumentCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' ||
           c == '\\' || c == '/' || c == ':' || c == '.' || c == '-' || c == '_';
}

}  // namespace

std::optional<std::string> commandInterpreterArguments(const std::string& path,
                                                       const std::string& arguments) {
    if (!platform::isAbsoluteWindowsPath(path) ||
        std::any_of(path.begin(), path.end(), breaksQuotedPath) ||
        !std::all_of(arguments.begin(), arguments.end(), plainArgumentCharacter)) {
        return std::nullopt;
    }
    std::string line = "/D /V:OFF /E:ON /C \"\"" + path + "\"";
    if (!arguments.empty()) {
        line += " " + arguments;
    }
    line += "\"";
    return line;
}
