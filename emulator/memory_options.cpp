/*
 * Turns the "--memory..." arguments into MemoryRunnerOptions and starts and saves the memory
 * commands from them. takeMemoryOptions removes the options from the argument list, and each fault
 * spec becomes a BlockFault. startMemory then installs MemoryCommands on the printer, loads any
 * start images and adds the faults. saveMemoryDumps writes the areas to the dump files when the
 * run ends.
 */
#include "emulator/memory_options.h"

#include <fstream>
#include <limits>
#include <sstream>

#include "emulator/option_parsing.h"

namespace emulator {
namespace {

// KIND:AREA:OFFSET[:TIMES[:NUMBER]]; NUMBER is the error of "error" and the digit count of
// "short".
bool parseFault(const std::string& text, BlockFault& fault) {
    // Three to five colon-separated parts: "short:fram:128:2:10" is a short answer for the FRAM
    // block at offset 128, for 2 requests, with 10 digits.
    const auto parts = splitText(text, ':');
    if (parts.size() < 3 || parts.size() > 5) {
        return false;
    }
    const std::pair<const char*, BlockFaultKind> kinds[] = {
        {"error", BlockFaultKind::PrinterError}, {"checksum", BlockFaultKind::WrongChecksum},
        {"silence", BlockFaultKind::Silence},    {"stale", BlockFaultKind::StaleFirst},
        {"enq", BlockFaultKind::EnqFirst},       {"ack", BlockFaultKind::AckFirst},
        {"short", BlockFaultKind::ShortAnswer},
    };
    bool known = false;
    // Kind names match exactly and case-sensitively, so "Error" is rejected.
    for (const auto& [name, kind] : kinds) {
        if (parts[0] == name) {
            fault.kind = kind;
            known = true;
        }
    }
    if (!known || (parts[1] != "nvr" && parts[1] != "fram")) {
        return false;
    }
    fault.area = parts[1] == "nvr" ? MemoryArea::Nvr : MemoryArea::Fram;
    // Without NUMBER an error fault answers error 1 and a short fault answers 0 digits. The one
    // number fills both fields, and each kind reads only its own.
    long long number = fault.kind == BlockFaultKind::ShortAnswer ? 0 : 1;
    // OFFSET is 0 to 65535, TIMES -1 to INT_MAX (0 is accepted and never hits), and NUMBER 0 to
    // 255.
    if (!parseInteger(parts[2], 0, 65535, fault.offset) ||
        (parts.size() > 3 &&
         !parseInteger(parts[3], -1, std::numeric_limits<int>::max(), fault.times)) ||
        (parts.size() > 4 && !parseInteger(parts[4], 0, 255, number))) {
        return false;
    }
    fault.error = static_cast<uint8_t>(number);
    fault.hexDigits = static_cast<size_t>(number);
    return true;
}

// Reads the whole file as bytes. Any file that cannot be opened is reported as kFileNotFound,
// whatever the cause.
platform::Result<std::string> readImage(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return platform::failure(platform::err::kFileNotFound);
    }
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

bool writeImage(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // False when the file could not be opened or a write failed, because the stream's failed state
    // survives the flush.
    return static_cast<bool>(out.flush());
}

}  // namespace

bool takeMemoryOptions(std::vector<std::string>& args, MemoryRunnerOptions& options,
                       std::string& error) {
    OptionTable table;
    table.flags = {{"--memory", &options.enabled}};
    table.values = {
        {"--memory-nvr", storeText(options.nvrImage)},
        {"--memory-fram", storeText(options.framImage)},
        {"--memory-dump-nvr", storeText(options.nvrDump)},
        {"--memory-dump-fram", storeText(options.framDump)},
        {"--memory-fault",
         {[&](const std::string& value) {
              BlockFault fault;
              if (!parseFault(value, fault)) {
                  return false;
              }
              options.faults.push_back(fault);
              return true;
          },
          "--memory-fault takes KIND:AREA:OFFSET[:TIMES[:NUMBER]]"}},
    };
    // Comparing the count before and after tells whether any memory argument, of any kind, was
    // taken.
    const size_t given = args.size();
    if (!takeOptions(args, "--memory", table, error)) {
        return false;
    }
    // Any of them switches the memory commands on.
    options.enabled = options.enabled || args.size() < given;
    return true;
}

std::string memoryOptionsUsage() {
    return "Memory commands (0x91, 0x97, 0x06), on with any of:\n"
           "  --memory                  NVR and FRAM with pattern content\n"
           "  --memory-nvr FILE         NVR content at start\n"
           "  --memory-fram FILE        FRAM content at start\n"
           "  --memory-dump-nvr FILE    write the NVR to FILE when the runner ends\n"
           "  --memory-dump-fram FILE   write the FRAM to FILE when the runner ends\n"
           "  --memory-fault KIND:AREA:OFFSET[:TIMES[:NUMBER]]\n"
           "      KIND error|checksum|silence|stale|enq|ack|short, AREA nvr|fram, OFFSET of\n"
           "      the block in its area, TIMES requests hit (-1 all), NUMBER the error number\n"
           "      (error) or the hexadecimal digits answered (short)\n";
}

platform::Result<std::shared_ptr<MemoryCommands>> startMemory(VirtualPrinter& printer,
                                                              const MemoryRunnerOptions& options) {
    auto memory = MemoryCommands::Install(printer);
    if (!options.nvrImage.empty()) {
        auto image = readImage(options.nvrImage);
        if (!image) {
            return image.status();
        }
        // SetNvr and SetFram cut or pad the image to the area's size, so a file of any length is
        // accepted.
        memory->SetNvr(std::move(image.value()));
    }
    if (!options.framImage.empty()) {
        auto image = readImage(options.framImage);
        if (!image) {
            return image.status();
        }
        memory->SetFram(std::move(image.value()));
    }
    for (const auto& fault : options.faults) {
        memory->AddFault(fault);
    }
    return memory;
}

bool saveMemoryDumps(const MemoryCommands& memory, const MemoryRunnerOptions& options) {
    bool saved = true;
    if (!options.nvrDump.empty()) {
        // The write comes before the && so the FRAM dump is still tried after a failed NVR dump.
        saved = writeImage(options.nvrDump, memory.Nvr()) && saved;
    }
    if (!options.framDump.empty()) {
        saved = writeImage(options.framDump, memory.Fram()) && saved;
    }
    return saved;
}

}  // namespace emulator
