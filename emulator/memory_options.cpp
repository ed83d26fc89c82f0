#include "emulator/memory_options.h"

#include <fstream>
#include <sstream>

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

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::stringstream stream(text);
    for (std::string part; std::getline(stream, part, separator);) {
        parts.push_back(part);
    }
    return parts;
}

// KIND:AREA:OFFSET[:TIMES[:NUMBER]]; NUMBER is the error of "error" and the digit count of
// "short".
bool parseFault(const std::string& text, BlockFault& fault) {
    const auto parts = split(text, ':');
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
    long long offset = 0;
    long long times = -1;
    long long number = fault.kind == BlockFaultKind::ShortAnswer ? 0 : 1;
    if (!parseNumber(parts[2], offset) || offset < 0 || offset > 65535 ||
        (parts.size() > 3 && (!parseNumber(parts[3], times) || times < -1)) ||
        (parts.size() > 4 && (!parseNumber(parts[4], number) || number < 0 || number > 255))) {
        return false;
    }
    fault.offset = static_cast<uint32_t>(offset);
    fault.times = static_cast<int>(times);
    fault.error = static_cast<uint8_t>(number);
    fault.hexDigits = static_cast<size_t>(number);
    return true;
}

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
    return static_cast<bool>(out.flush());
}

}  // namespace

bool takeMemoryOptions(std::vector<std::string>& args, MemoryRunnerOptions& options,
                       std::string& error) {
    std::vector<std::string> rest;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg.rfind("--memory", 0) != 0) {
            rest.push_back(arg);
            continue;
        }
        options.enabled = true;
        if (arg == "--memory") {
            continue;
        }
        if (i + 1 >= args.size()) {
            error = arg + " needs a value";
            return false;
        }
        const std::string& value = args[++i];
        if (arg == "--memory-nvr") {
            options.nvrImage = value;
        } else if (arg == "--memory-fram") {
            options.framImage = value;
        } else if (arg == "--memory-dump-nvr") {
            options.nvrDump = value;
        } else if (arg == "--memory-dump-fram") {
            options.framDump = value;
        } else if (arg == "--memory-fault") {
            BlockFault fault;
            if (!parseFault(value, fault)) {
                error = "--memory-fault takes KIND:AREA:OFFSET[:TIMES[:NUMBER]]";
                return false;
            }
            options.faults.push_back(fault);
        } else {
            error = "unknown option " + arg;
            return false;
        }
    }
    args = std::move(rest);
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
        saved = writeImage(options.nvrDump, memory.Nvr()) && saved;
    }
    if (!options.framDump.empty()) {
        saved = writeImage(options.framDump, memory.Fram()) && saved;
    }
    return saved;
}

}  // namespace emulator
