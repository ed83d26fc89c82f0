/*
 * Turns the loader's command-line options into LoaderRunnerOptions and its LoaderConfig.
 * takeLoaderOptions first takes --in-loader through a table of its own, then every --loader option
 * through one OptionTable whose flags point straight into the config and whose value parsers write
 * into it, each with its message. Whether any loader option was taken switches the loader on, and
 * the power-up and start-speed settings are applied after parsing, so their order on the command
 * line does not matter. loaderOptionsUsage describes the same options for help text.
 */
#include "emulator/loader_options.h"

#include <map>
#include <optional>

#include "emulator/option_parsing.h"

namespace emulator {
namespace {

// Accepts each byte from 0x20 to 0x7E, so an empty text passes too; the caller checks the length.
bool printableAscii(const std::string& text) {
    for (unsigned char c : text) {
        if (c < 0x20 || c > 0x7E) {
            return false;
        }
    }
    return true;
}

// BLOCK[:TIMES] into a map of block -> times.
bool parseBlockTimes(const std::string& text, std::map<uint32_t, uint32_t>& blocks) {
    // Without a colon, substr takes the whole text and times stays 1: "7" gives block 7 once,
    // "3:2" block 3 twice. A times below 1 refuses the option, and a repeated block keeps its last
    // count.
    const size_t colon = text.find(':');
    uint32_t block = 0;
    uint32_t times = 1;
    if (!parseInteger(text.substr(0, colon), 0, 0xFFFFFFFFll, block) ||
        (colon != std::string::npos &&
         !parseInteger(text.substr(colon + 1), 1, 0xFFFFFFFFll, times))) {
        return false;
    }
    blocks[block] = times;
    return true;
}

}  // namespace

bool takeLoaderOptions(std::vector<std::string>& args, LoaderRunnerOptions& options,
                       std::string& error) {
    // The lambdas below capture config, options and startSpeed by reference, so they write into
    // the caller's options while takeOptions runs.
    auto& config = options.config;
    // Held apart and applied after powerUpInLoader, which would otherwise overwrite it with 19200.
    std::optional<uint32_t> startSpeed;
    OptionTable table;
    table.flags = {
        {"--loader", &options.enabled},
        {"--loader-started", &config.startInLoader},
        {"--loader-usb", &config.usb},
        {"--loader-pace", &config.paceLine},
        {"--loader-nak-all", &config.faults.nakEveryBlock},
        {"--loader-can-finish", &config.faults.canFinish},
        {"--loader-no-speed-ack", &config.faults.ignoreSetSpeed},
        {"--loader-silent-after-begin", &config.faults.silentAfterBegin},
        {"--loader-silent-finish", &config.faults.silentFinish},
        {"--loader-silent-device-type", &config.faults.silentDeviceType},
        {"--loader-verbose", &options.verbose},
    };
    table.values = {
        {"--loader-restart",
         {[&](const std::string& value) {
              if (value.size() != 5 || !printableAscii(value)) {
                  return false;
              }
              // The zero byte is prepended so the order is six bytes, the length watchFirmware
              // compares.
              config.restart = std::string(1, '\0') + value;
              return true;
          },
          "--loader-restart takes five printable ASCII characters"}},
        {"--loader-type",
         {[&](const std::string& value) { return parseInteger(value, 0, 255, config.deviceType); },
          "--loader-type takes a byte (0x05, 5)"}},
        {"--loader-erase-ms",
         {[&](const std::string& value) { return parseInteger(value, 0, 600000, config.eraseMs); },
          "--loader-erase-ms takes a number of milliseconds"}},
        {"--loader-nak",
         {[&](const std::string& value) { return parseBlockTimes(value, config.faults.nakBlocks); },
          "--loader-nak takes BLOCK[:TIMES]"}},
        {"--loader-silent-block",
         {[&](const std::string& value) {
              return parseBlockTimes(value, config.faults.silentBlocks);
          },
          "--loader-silent-block takes BLOCK[:TIMES]"}},
        {"--loader-start-speed",
         {[&](const std::string& value) {
              uint32_t speed = 0;
              // Any rate from 1 to 4000000 is taken, not only the four SET SPEED rates.
              if (!parseInteger(value, 1, 4000000, speed)) {
                  return false;
              }
              startSpeed = speed;
              return true;
          },
          "--loader-start-speed takes a line speed"}},
        {"--loader-can",
         {[&](const std::string& value) {
              uint32_t block = 0;
              if (!parseInteger(value, 0, 0xFFFFFFFFll, block)) {
                  return false;
              }
              // Only one CAN block is kept; a later --loader-can replaces it.
              config.faults.canBlock = block;
              return true;
          },
          "--loader-can takes a block number"}},
        {"--loader-dump", storeText(options.dumpPath)},
        {"--loader-link", storeText(options.linkAfterRestart)},
        {"--loader-finish-link", storeText(options.linkAfterFinish)},
        {"--loader-link-gap-ms",
         {[&](const std::string& value) {
              // Up to 600000 ms, ten minutes.
              return parseInteger(value, 0, 600000, options.linkGapMs);
          },
          "--loader-link-gap-ms takes a number of milliseconds"}},
        {"--loader-silent-after-block",
         {[&](const std::string& value) {
              uint32_t block = 0;
              if (!parseInteger(value, 0, 0xFFFFFFFFll, block)) {
                  return false;
              }
              // As with --loader-can, only the last block given is kept.
              config.faults.silentAfterBlock = block;
              return true;
          },
          "--loader-silent-after-block takes a block number"}},
        {"--loader-flashed-version",
         {[&](const std::string& value) {
              // Exactly three parts: 665.4.32 gives 665, 4, 32, while 665.4 is refused.
              auto parts = splitText(value, '.');
              if (parts.size() != 3) {
                  return false;
              }
              config.flashedVersion = parts;
              return true;
          },
          "--loader-flashed-version takes A.B.C"}},
    };
    // A printer whose update was cut off, just powered up: in its loader at the loader's speed,
    // and after a complete image it runs the firmware that image holds.
    bool inLoader = false;
    // --in-loader is taken first and apart, so it is not counted among the --loader options below.
    OptionTable powerUp;
    powerUp.flags = {{"--in-loader", &inLoader}};
    if (!takeOptions(args, "--in-loader", powerUp, error)) {
        return false;
    }
    // Each taken option leaves args shorter, so comparing sizes tells whether any --loader option
    // appeared, flag or value.
    const size_t given = args.size();
    if (!takeOptions(args, "--loader", table, error)) {
        return false;
    }
    // Any of them switches the loader on.
    options.enabled = options.enabled || inLoader || args.size() < given;
    // A printer of the runner runs the firmware of a complete image, as a real one does.
    config.versionFromImage = options.enabled;
    // Applied after parsing: --in-loader with --loader-start-speed 115200 starts in the loader at
    // 115200, while --in-loader alone starts at 19200.
    if (inLoader) {
        config.powerUpInLoader();
    }
    if (startSpeed) {
        // In the loader from the start at that speed: one that a cut-off update had switched to
        // another speed, on a printer that kept its power.
        config.startInLoader = true;
        config.startSpeed = startSpeed;
    }
    return true;
}

std::string loaderOptionsUsage() {
    // The defaults in parentheses repeat those of LoaderConfig, so a default changed there must
    // change here too.
    return "The printer's loader, on with any of:\n"
           "  --in-loader               powered up in the loader at 19200, as after a cut-off\n"
           "                            update\n"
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
           "  --loader-silent-after-begin acknowledge BEGIN, then answer and write nothing\n"
           "  --loader-silent-after-block N acknowledge block N (from 0), then answer and\n"
           "                            write nothing, ever: lost in the middle of the transfer\n"
           "  --loader-silent-finish    leave FINISH unanswered and stay in the loader\n"
           "  --loader-silent-block BLOCK[:TIMES] take block BLOCK (from 0) TIMES times (1)\n"
           "                            without an answer and without writing it: the next\n"
           "                            block takes its place\n"
           "  --loader-silent-device-type leave DEVICE TYPE unanswered\n"
           "  --loader-start-speed BPS  in the loader from the start, listening at BPS (with\n"
           "                            --in-loader: in place of 19200)\n"
           "  --loader-flashed-version A.B.C  after FINISH run the COM firmware again,\n"
           "                            reporting the version the image names, or else this\n"
           "                            one (neither: stay in the loader)\n"
           "  --loader-dump FILE        write the flash memory to FILE after every FINISH\n"
           "  --loader-link PATH        on the restart into the loader the link to the slave\n"
           "                            moves to PATH (a USB printer back under another name)\n"
           "  --loader-finish-link PATH on the restart into the firmware after a complete image\n"
           "                            the link moves to PATH (back under another name)\n"
           "  --loader-link-gap-ms N    a moved link appears N ms after the old one went (0)\n"
           "  --loader-verbose          print every loader message on standard error\n";
}

}  // namespace emulator
