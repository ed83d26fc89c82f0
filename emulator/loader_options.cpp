#include "emulator/loader_options.h"

namespace emulator {
namespace {

bool parseNumber(const std::string& text, long long& value) {
    if (text.empty()) {
        return false;
    }
    size_t used = 0;
    try {
        value = std::stoll(text, &used, 0);
    } catch (...) {
        return false;
    }
    return used == text.size();
}

bool printableAscii(const std::string& text) {
    for (unsigned char c : text) {
        if (c < 0x20 || c > 0x7E) {
            return false;
        }
    }
    return true;
}

// BLOCK[:TIMES]
bool parseNak(const std::string& text, LoaderFaults& faults) {
    const size_t colon = text.find(':');
    long long block = 0;
    long long times = 1;
    if (!parseNumber(text.substr(0, colon), block) || block < 0 || block > 0xFFFFFFFFll ||
        (colon != std::string::npos &&
         (!parseNumber(text.substr(colon + 1), times) || times < 1 || times > 0xFFFFFFFFll))) {
        return false;
    }
    faults.nakBlocks[static_cast<uint32_t>(block)] = static_cast<uint32_t>(times);
    return true;
}

}  // namespace

bool takeLoaderOptions(std::vector<std::string>& args, LoaderRunnerOptions& options,
                       std::string& error) {
    std::vector<std::string> rest;
    auto& config = options.config;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg.rfind("--loader", 0) != 0) {
            rest.push_back(arg);
            continue;
        }
        options.enabled = true;
        if (arg == "--loader") {
        } else if (arg == "--loader-started") {
            config.startInLoader = true;
        } else if (arg == "--loader-usb") {
            config.usb = true;
        } else if (arg == "--loader-pace") {
            config.paceLine = true;
        } else if (arg == "--loader-nak-all") {
            config.faults.nakEveryBlock = true;
        } else if (arg == "--loader-can-finish") {
            config.faults.canFinish = true;
        } else if (arg == "--loader-no-speed-ack") {
            config.faults.ignoreSetSpeed = true;
        } else if (arg == "--loader-verbose") {
            options.verbose = true;
        } else {
            if (i + 1 >= args.size()) {
                error = arg + " needs a value";
                return false;
            }
            const std::string& value = args[++i];
            long long number = 0;
            if (arg == "--loader-restart") {
                if (value.size() != 5 || !printableAscii(value)) {
                    error = "--loader-restart takes five printable ASCII characters";
                    return false;
                }
                config.restart = std::string(1, '\0') + value;
            } else if (arg == "--loader-type") {
                if (!parseNumber(value, number) || number < 0 || number > 255) {
                    error = "--loader-type takes a byte (0x05, 5)";
                    return false;
                }
                config.deviceType = static_cast<uint8_t>(number);
            } else if (arg == "--loader-erase-ms") {
                if (!parseNumber(value, number) || number < 0 || number > 600000) {
                    error = "--loader-erase-ms takes a number of milliseconds";
                    return false;
                }
                config.eraseMs = static_cast<uint32_t>(number);
            } else if (arg == "--loader-nak") {
                if (!parseNak(value, config.faults)) {
                    error = "--loader-nak takes BLOCK[:TIMES]";
                    return false;
                }
            } else if (arg == "--loader-can") {
                if (!parseNumber(value, number) || number < 0 || number > 0xFFFFFFFFll) {
                    error = "--loader-can takes a block number";
                    return false;
                }
                config.faults.canBlock = static_cast<uint32_t>(number);
            } else if (arg == "--loader-dump") {
                options.dumpPath = value;
            } else {
                error = "unknown option " + arg;
                return false;
            }
        }
    }
    args = std::move(rest);
    return true;
}

std::string loaderOptionsUsage() {
    return "The printer's loader, on with any of:\n"
           "  --loader                  the firmware restarts into the loader on RESTART\n"
           "  --loader-restart CHARS    the five characters of RESTART after its zero byte\n"
           "                            (VMLDR)\n"
           "  --loader-started          already in the loader, at --speed\n"
           "  --loader-usb              a USB connection: SYNC answered with 08 at first\n"
           "  --loader-type BYTE        device type answered to DEVICE TYPE (0x05)\n"
           "  --loader-erase-ms N       BEGIN is acknowledged after N ms (2000)\n"
           "  --loader-pace             answers wait until the bytes would have crossed a line\n"
           "                            at its speed (10 bits a byte)\n"
           "  --loader-nak BLOCK[:TIMES] answer block BLOCK (from 0) with NAK TIMES times (1)\n"
           "  --loader-nak-all          answer every block with NAK\n"
           "  --loader-can BLOCK        answer block BLOCK with CAN\n"
           "  --loader-can-finish       answer FINISH with CAN\n"
           "  --loader-no-speed-ack     leave SET SPEED unanswered\n"
           "  --loader-dump FILE        write the flash memory to FILE after every FINISH\n"
           "  --loader-verbose          print every loader message on standard error\n";
}

}  // namespace emulator
