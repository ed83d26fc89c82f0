/*
 * Defines the runner's command line: the usage text, and parseRunnerOptions, which fills
 * RunnerOptions and its PrinterConfig. parseRunnerOptions builds an OptionTable whose flags point
 * straight at fields and whose value options are lambdas that write into options. It then runs
 * takeOptions with an empty prefix, so each remaining argument must be a known option or the value
 * of one. The numeric helpers use std::from_chars, which takes no sign, no leading blanks and no
 * 0x prefix.
 */
#include "emulator/runner_options.h"

#include <charconv>

#include "emulator/option_parsing.h"

namespace emulator {
namespace {

// True only when the whole text is one number in the given base that fits uint32_t; empty text and
// overflow fail.
bool toNumber(const std::string& text, uint32_t& value, int base = 10) {
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    return !text.empty() && ec == std::errc() && ptr == text.data() + text.size();
}

// Hex codes such as "A7" give 0xA7; "100" fits uint32_t but exceeds 0xFF and is refused.
bool toByte(const std::string& text, uint8_t& value) {
    uint32_t number = 0;
    if (!toNumber(text, number, 16) || number > 0xFF) {
        return false;
    }
    value = static_cast<uint8_t>(number);
    return true;
}

// Reads digit pairs: "1B40" gives the bytes 0x1B and 0x40. An odd length fails at once, and an
// empty text gives no bytes.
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
           "  --ppp                 the PPP variant (--variant ppp)\n"
           "  --speed BAUD          line speed (57600)\n"
           "  --setting79 TEXT      value of setting 79, index 0 (1)\n"
           "  --cabinet A,B,C,D     answer fields of 0xA7\n"
           "  --password TEXT       the password every request must carry (any is taken)\n"
           "  --silent              answer nothing\n"
           "  --noise HEX           bytes sent before every answer frame\n"
           "  --wrong-checksum      answer frames with a wrong checksum\n"
           "  --lower-checksum      answer checksums in lower-case digits\n"
           "  --stale-first         a stale answer (other packet number) before each answer\n"
           "  --delay-ms N          every answer starts N ms late\n"
           "  --error CC=EE         answer command CC with error EE (hex)\n"
           "  --unanswered CC       leave command CC unanswered (hex)\n"
           "  --verbose             print every exchange on standard error\n"
           "  --log FILE            write every event on the line to FILE, one JSON object a\n"
           "                        line (emulator/README.md describes them)\n";
}

bool parseRunnerOptions(const std::vector<std::string>& args, RunnerOptions& options,
                        std::string& error) {
    PrinterConfig& p = options.printer;
    // --ppp is collected apart and applied after parsing, so it wins over --variant in either
    // order: "--ppp --variant com" still gives the PPP variant.
    bool ppp = false;
    OptionTable table;
    // -h and --help set the same flag.
    table.flags = {
        {"--ppp", &ppp},
        {"--help", &options.help},
        {"-h", &options.help},
        {"--verbose", &options.verbose},
        {"--silent", &p.faults.silent},
        {"--wrong-checksum", &p.faults.wrongChecksum},
        {"--lower-checksum", &p.faults.lowerCaseChecksum},
        {"--stale-first", &p.faults.staleAnswerFirst},
    };
    // A value option given twice keeps the later value, since each apply overwrites its field;
    // only --unanswered adds up.
    table.values = {
        {"--link", storeText(options.linkPath)},
        {"--log", storeText(options.logPath)},
        {"--model", storeText(p.model)},
        {"--setting79", {[&](const std::string& value) {
             // Stored under the key "79,0", that is setting 79 at index 0.
             p.settings["79,0"] = value;
             return true;
         }}},
        {"--version", {[&](const std::string& value) {
             // "565.1.0" gives the parts 565, 1 and 0; two dots in a row keep an empty part.
             p.version = splitText(value, '.');
             return true;
         }}},
        {"--password", {[&](const std::string& value) {
             p.password = value;
             return true;
         }}},
        {"--cabinet", {[&](const std::string& value) {
             p.cabinetData = splitText(value, ',');
             return true;
         }}},
        {"--variant",
         {[&](const std::string& value) {
              // Any other word is refused, and takeOptions reports the refusal text given after
              // the lambda.
              if (value != "com" && value != "ppp") {
                  return false;
              }
              p.variant = value == "com" ? Variant::Com : Variant::Ppp;
              return true;
          },
          "--variant takes com or ppp"}},
        {"--speed",
         {[&](const std::string& value) { return toNumber(value, p.baudRate); },
          "--speed takes a number of bits per second"}},
        {"--delay-ms",
         {[&](const std::string& value) { return toNumber(value, p.faults.answerDelayMs); },
          "--delay-ms takes a number of milliseconds"}},
        {"--noise",
         {[&](const std::string& value) { return hexBytes(value, p.faults.noise); },
          "--noise takes hexadecimal bytes"}},
        {"--error",
         {[&](const std::string& value) {
              // "A7=01" makes command 0xA7 answer error 0x01. A second "=" makes three parts and
              // is refused; a later --error for the same command overwrites the earlier one.
              const auto parts = splitText(value, '=');
              uint8_t code = 0;
              uint8_t number = 0;
              if (parts.size() != 2 || !toByte(parts[0], code) || !toByte(parts[1], number)) {
                  return false;
              }
              p.faults.errors[code] = number;
              return true;
          },
          "--error takes CC=EE in hexadecimal"}},
        {"--unanswered",
         {[&](const std::string& value) {
              uint8_t code = 0;
              if (!toByte(value, code)) {
                  return false;
              }
              // Repeated --unanswered options each add a command.
              p.faults.unanswered.insert(code);
              return true;
          },
          "--unanswered takes a command code in hexadecimal"}},
    };
    // takeOptions needs a list it can change. With an empty prefix, a successful run leaves rest
    // empty, and it is then dropped.
    std::vector<std::string> rest = args;
    if (!takeOptions(rest, "", table, error)) {
        return false;
    }
    if (ppp) {
        p.variant = Variant::Ppp;
    }
    return true;
}

}  // namespace emulator
