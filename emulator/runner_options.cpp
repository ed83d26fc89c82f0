#include "emulator/runner_options.h"

#include <charconv>

namespace emulator {
namespace {

bool toNumber(const std::string& text, uint32_t& value, int base = 10) {
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    return !text.empty() && ec == std::errc() && ptr == text.data() + text.size();
}

bool toByte(const std::string& text, uint8_t& value) {
    uint32_t number = 0;
    if (!toNumber(text, number, 16) || number > 0xFF) {
        return false;
    }
    value = static_cast<uint8_t>(number);
    return true;
}

std::vector<std::string> split(const std::string& text, char separator) {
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

bool hexBytes(const std::string& text, std::string& bytes) {
    if (text.size() % 2 != 0) {
        return false;
    }
    bytes.clear();
    for (size_t i = 0; i < text.size(); i += 2) {
        uint8_t byte = 0;
        if (!toByte(text.substr(i, 2), byte)) {
            return false;
        }
        bytes += static_cast<char>(byte);
    }
    return true;
}

}  // namespace

std::string runnerUsage() {
    return "usage: virtual_printer_runner [options]\n"
           "Serves a virtual printer on a pseudo-terminal; prints the slave's path on the\n"
           "first line of standard output and runs until SIGTERM or SIGINT.\n"
           "  --link PATH           also make PATH a symbolic link to the slave\n"
           "  --model TEXT          model number answered to 0x02 \"21\" (3)\n"
           "  --version A.B.C       firmware version answered to 0x02 \"2\" (565.1.0)\n"
           "  --variant com|ppp     COM firmware (ACK to ENQ) or PPP variant (\"C\") (com)\n"
           "  --speed BAUD          line speed (57600)\n"
           "  --setting79 TEXT      value of setting 79, index 0 (1)\n"
           "  --cabinet A,B,C,D     answer fields of 0xA7\n"
           "  --silent              answer nothing\n"
           "  --noise HEX           bytes sent before every answer frame\n"
           "  --wrong-checksum      answer frames with a wrong checksum\n"
           "  --lower-checksum      answer checksums in lower-case digits\n"
           "  --stale-first         a stale answer (other packet number) before each answer\n"
           "  --delay-ms N          every answer starts N ms late\n"
           "  --error CC=EE         answer command CC with error EE (hex)\n"
           "  --unanswered CC       leave command CC unanswered (hex)\n"
           "  --verbose             print every exchange on standard error\n";
}

bool parseRunnerOptions(const std::vector<std::string>& args, RunnerOptions& options,
                        std::string& error) {
    PrinterConfig& p = options.printer;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size()) {
                error = arg + " needs a value";
                return false;
            }
            out = args[++i];
            return true;
        };
        std::string v;
        if (arg == "--help" || arg == "-h") {
            options.help = true;
        } else if (arg == "--verbose") {
            options.verbose = true;
        } else if (arg == "--silent") {
            p.faults.silent = true;
        } else if (arg == "--wrong-checksum") {
            p.faults.wrongChecksum = true;
        } else if (arg == "--lower-checksum") {
            p.faults.lowerCaseChecksum = true;
        } else if (arg == "--stale-first") {
            p.faults.staleAnswerFirst = true;
        } else if (arg == "--link") {
            if (!value(options.linkPath)) {
                return false;
            }
        } else if (arg == "--model") {
            if (!value(p.model)) {
                return false;
            }
        } else if (arg == "--setting79") {
            if (!value(v)) {
                return false;
            }
            p.settings["79,0"] = v;
        } else if (arg == "--version") {
            if (!value(v)) {
                return false;
            }
            p.version = split(v, '.');
        } else if (arg == "--cabinet") {
            if (!value(v)) {
                return false;
            }
            p.cabinetData = split(v, ',');
        } else if (arg == "--variant") {
            if (!value(v)) {
                return false;
            }
            if (v == "com") {
                p.variant = Variant::Com;
            } else if (v == "ppp") {
                p.variant = Variant::Ppp;
            } else {
                error = "--variant takes com or ppp";
                return false;
            }
        } else if (arg == "--speed") {
            if (!value(v) || !toNumber(v, p.baudRate)) {
                error = "--speed takes a number of bits per second";
                return false;
            }
        } else if (arg == "--delay-ms") {
            if (!value(v) || !toNumber(v, p.faults.answerDelayMs)) {
                error = "--delay-ms takes a number of milliseconds";
                return false;
            }
        } else if (arg == "--noise") {
            if (!value(v) || !hexBytes(v, p.faults.noise)) {
                error = "--noise takes hexadecimal bytes";
                return false;
            }
        } else if (arg == "--error") {
            const auto parts = value(v) ? split(v, '=') : std::vector<std::string>{};
            uint8_t code = 0;
            uint8_t number = 0;
            if (parts.size() != 2 || !toByte(parts[0], code) || !toByte(parts[1], number)) {
                error = "--error takes CC=EE in hexadecimal";
                return false;
            }
            p.faults.errors[code] = number;
        } else if (arg == "--unanswered") {
            uint8_t code = 0;
            if (!value(v) || !toByte(v, code)) {
                error = "--unanswered takes a command code in hexadecimal";
                return false;
            }
            p.faults.unanswered.insert(code);
        } else {
            error = "unknown option " + arg;
            return false;
        }
    }
    return true;
}

}  // namespace emulator
