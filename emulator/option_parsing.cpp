/*
 * Pulls options out of an argument list by table lookup and adds small helpers for option values.
 * takeOptions walks the list once. Arguments without the prefix are kept, flags are set, and value
 * options pass the next argument to their apply callback. The list is replaced by the kept
 * arguments only after every option has succeeded.
 */
#include "emulator/option_parsing.h"

namespace emulator {

bool takeOptions(std::vector<std::string>& args, const std::string& prefix,
                 const OptionTable& table, std::string& error) {
    std::vector<std::string> rest;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // rfind from position 0 only tests for a prefix, and an empty prefix matches every
        // argument.
        if (arg.rfind(prefix, 0) != 0) {
            rest.push_back(arg);
            continue;
        }
        if (const auto flag = table.flags.find(arg); flag != table.flags.end()) {
            *flag->second = true;
            continue;
        }
        const auto option = table.values.find(arg);
        if (option == table.values.end()) {
            error = "unknown option " + arg;
            return false;
        }
        if (i + 1 >= args.size()) {
            error = arg + " needs a value";
            return false;
        }
        // The next argument is taken as the value whatever it looks like: "--model --ppp" stores
        // "--ppp" as the model.
        if (!option->second.apply(args[++i])) {
            error = option->second.refusal;
            return false;
        }
    }
    args = std::move(rest);
    return true;
}

ValueOption storeText(std::string& target) {
    return ValueOption([&target](const std::string& value) {
        target = value;
        return true;
    });
}

bool parseInteger(const std::string& text, long long& value) {
    if (text.empty()) {
        return false;
    }
    size_t used = 0;
    try {
        // Base 0 reads a 0x prefix as hexadecimal and a leading 0 as octal, so "017" gives 15.
        value = std::stoll(text, &used, 0);
    } catch (...) {
        return false;
    }
    // Trailing text fails: "12ab" stops after two characters.
    return used == text.size();
}

std::vector<std::string> splitText(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string::npos ? end : end - start));
        if (end == std::string::npos) {
            return parts;
        }
        start = end + 1;
    }
}

}  // namespace emulator
