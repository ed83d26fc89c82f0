/*
 * Emulates the printer's NVR and FRAM memory for the virtual printer's read, write and
 * detail-query commands. Install creates one shared object and registers three handlers that each
 * hold a copy of it. Each handler parses decimal fields, maps the address to an area and offset,
 * and records the request. It then lets a matching configured fault change or replace the answer.
 * Every member runs under one mutex, so a test can read or replace images, add faults and read the
 * request log while the printer serves. Only the end of the last write is remembered between
 * requests, to place writes at addresses both areas share.
 */
#include "emulator/memory_commands.h"

#include "emulator/printer_frame.h"

namespace emulator {
namespace {

constexpr uint8_t kReadMemory = 0x91;
constexpr uint8_t kWriteMemory = 0x97;
constexpr uint8_t kDetailQuery = 0x06;
// Addresses are 16-bit: NVR from 61440 with 4096 bytes ends exactly at 65536.
constexpr uint32_t kAddressSpace = 65536;

// Decimal digits only, as the backup tool sends them.
bool parseDecimal(const std::string& text, uint32_t& value) {
    // Nine digits at most keep value below 1,000,000,000, so value * 10 + digit cannot overflow
    // uint32_t. An empty or non-digit text fails, possibly leaving value part-built.
    if (text.empty() || text.size() > 9) {
        return false;
    }
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + static_cast<uint32_t>(c - '0');
    }
    return true;
}

const char* areaName(MemoryArea area) {
    return area == MemoryArea::Nvr ? "NVR" : "FRAM";
}

}  // namespace

// "599" gives 65536; "600" gives 32768, and so do "" and "5.9", which fail to parse.
uint32_t FramSizeForVersion(const std::string& version) {
    uint32_t number = 0;
    return parseDecimal(version, number) && number < 600 ? 65536 : 32768;
}

// A linear congruential sequence whose start mixes in the seed, so seeds 1 and 2 give unrelated
// images. Each byte is the low 8 bits of the state's upper bits xored with i and i >> 8. The same
// size and seed always give the same image.
std::string MemoryPattern(size_t size, uint32_t seed) {
    std::string image(size, '\0');
    uint32_t state = seed * 2654435761u + 12345u;
    for (size_t i = 0; i < size; ++i) {
        state = state * 1103515245u + 12345u;
        image[i] = static_cast<char>((state >> 16) ^ i ^ (i >> 8));
    }
    return image;
}

MemoryCommands::MemoryCommands(VirtualPrinter& printer) : printer_(printer) {
    const auto version = printer.config().version;
    nvr_ = MemoryPattern(kNvrSize, 1);
    // Only the first version entry decides the FRAM size. With no entry the empty text fails to
    // parse, giving 32768 bytes.
    fram_ = MemoryPattern(FramSizeForVersion(version.empty() ? std::string() : version[0]), 2);
}

std::shared_ptr<MemoryCommands> MemoryCommands::Install(VirtualPrinter& printer) {
    // The handlers capture the shared pointer, so the object lives for as long as the printer
    // keeps them.
    auto memory = std::make_shared<MemoryCommands>(printer);
    printer.setCommandHandler(kReadMemory, [memory](const Request& r) { return memory->read(r); });
    printer.setCommandHandler(kWriteMemory,
                              [memory](const Request& r) { return memory->write(r); });
    printer.setCommandHandler(kDetailQuery,
                              [memory](const Request& r) { return memory->details(r); });
    return memory;
}

std::string MemoryCommands::Nvr() const {
    std::lock_guard lock(mutex_);
    return nvr_;
}

std::string MemoryCommands::Fram() const {
    std::lock_guard lock(mutex_);
    return fram_;
}

void MemoryCommands::SetNvr(std::string image) {
    std::lock_guard lock(mutex_);
    // Area sizes never change after construction: a 5000-byte NVR image keeps its first 4096
    // bytes, and a 100-byte one is padded to 4096 with zeros.
    image.resize(nvr_.size(), '\0');
    nvr_ = std::move(image);
}

void MemoryCommands::SetFram(std::string image) {
    std::lock_guard lock(mutex_);
    image.resize(fram_.size(), '\0');
    fram_ = std::move(image);
}

void MemoryCommands::AddFault(const BlockFault& fault) {
    std::lock_guard lock(mutex_);
    faults_.push_back(fault);
}

void MemoryCommands::SetDetails(uint8_t extendedError, std::string detailText) {
    std::lock_guard lock(mutex_);
    extendedError_ = extendedError;
    detailText_ = std::move(detailText);
}

std::vector<std::string> MemoryCommands::Requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

// Returns the first fault for exactly this area and offset with times not 0. A positive count is
// used up one request at a time, -1 never runs out, and 0 never hits. The pointer goes into
// faults_ and is only used while mutex_ is held, since AddFault can reallocate the vector.
const BlockFault* MemoryCommands::takeFault(MemoryArea area, uint32_t offset) {
    for (auto& fault : faults_) {
        if (fault.area == area && fault.offset == offset && fault.times != 0) {
            if (fault.times > 0) {
                --fault.times;
            }
            return &fault;
        }
    }
    return nullptr;
}

Answer MemoryCommands::withFault(const BlockFault* fault, const Request& request, Answer reply) {
    if (!fault) {
        return reply;
    }
    switch (fault->kind) {
        case BlockFaultKind::PrinterError:
            return Answer::failure(fault->error);
        case BlockFaultKind::Silence:
            return Answer::silence();
        case BlockFaultKind::WrongChecksum:
            // The whole answer is sent here with a bad checksum, and silence is returned so the
            // printer does not send the answer a second time.
            printer_.send(buildAnswer(request.packetId, request.command, reply.error, reply.fields,
                                      ChecksumStyle::Wrong));
            return Answer::silence();
        case BlockFaultKind::StaleFirst: {
            // A stale answer with the other packet number and field "00" goes out first; the real
            // reply is then returned to be sent as usual.
            printer_.send(buildAnswer(otherPacketId(request.packetId), request.command, 0, {"00"}));
            return reply;
        }
        case BlockFaultKind::EnqFirst:
            printer_.send(std::string(1, static_cast<char>(kEnq)));
            return reply;
        case BlockFaultKind::AckFirst:
            printer_.send(std::string(1, static_cast<char>(kAck)));
            return reply;
        case BlockFaultKind::ShortAnswer:
            // Cuts field 0 to hexDigits characters. A 64-byte read has 128 digits, and hexDigits
            // 10 leaves 10 of them; 0 leaves an empty field.
            if (!reply.fields.empty() && reply.fields[0].size() > fault->hexDigits) {
                reply.fields[0].resize(fault->hexDigits);
            }
            return reply;
    }
    return reply;
}

Answer MemoryCommands::read(const Request& request) {
    std::lock_guard lock(mutex_);
    uint32_t address = 0;
    uint32_t count = 0;
    // count must be 1 to 64. Both numbers are below 10^9, so address + count below cannot
    // overflow.
    if (!parseDecimal(request.field(1), address) || !parseDecimal(request.field(2), count) ||
        count == 0 || count > kMaxMemoryBlock) {
        return Answer::failure(kErrorMemoryParameter);
    }
    MemoryArea area;
    uint32_t offset = 0;
    // Area "3" is NVR: address 65472 with count 64 ends at 65536 and reads NVR offset 4032;
    // address 61000 fails.
    if (request.field(0) == "3" && address >= kNvrBase && address + count <= kAddressSpace) {
        area = MemoryArea::Nvr;
        offset = address - kNvrBase;
    } else if (request.field(0) == "2" && address + count <= fram_.size()) {
        area = MemoryArea::Fram;
        offset = address;
    } else {
        return Answer::failure(kErrorMemoryParameter);
    }
    // The log keeps the offset in the area, not the address, so "R NVR 4032 64" stands for address
    // 65472.
    requests_.push_back(std::string("R ") + areaName(area) + " " + std::to_string(offset) + " " +
                        std::to_string(count));
    const std::string& memory = area == MemoryArea::Nvr ? nvr_ : fram_;
    return withFault(takeFault(area, offset), request,
                     Answer::ok({hexText(memory.substr(offset, count))}));
}

Answer MemoryCommands::write(const Request& request) {
    std::lock_guard lock(mutex_);
    uint32_t address = 0;
    uint32_t count = 0;
    // The data must be exactly two hex digits per byte, so 64 bytes need 128 characters.
    const std::string hex = request.field(3);
    if (request.field(0) != "2" || !parseDecimal(request.field(1), address) ||
        !parseDecimal(request.field(2), count) || count == 0 || count > kMaxMemoryBlock ||
        hex.size() != count * 2) {
        return Answer::failure(kErrorMemoryParameter);
    }
    std::string bytes(count, '\0');
    for (uint32_t i = 0; i < count; ++i) {
        const int high = hexDigit(hex[2 * i]);
        const int low = hexDigit(hex[2 * i + 1]);
        // One bad digit refuses the whole write before anything is stored.
        if (high < 0 || low < 0) {
            return Answer::failure(kErrorMemoryParameter);
        }
        bytes[i] = static_cast<char>(high << 4 | low);
    }
    // Example with a 65536-byte FRAM: a write of 64 at 61440 fits both areas. It goes to FRAM only
    // when the previous stored write was in FRAM and ended at 61440; otherwise it goes to NVR
    // offset 0. With a 32768-byte FRAM, fitsFram is false there and such writes always go to NVR.
    const bool fitsNvr = address >= kNvrBase && address + count <= kAddressSpace;
    const bool fitsFram = address + count <= fram_.size();
    const bool framPassGoesOn = lastWriteFram_ && lastWriteEnd_ == address;
    MemoryArea area;
    if (fitsNvr && !(fitsFram && framPassGoesOn)) {
        area = MemoryArea::Nvr;
    } else if (fitsFram) {
        area = MemoryArea::Fram;
    } else {
        return Answer::failure(kErrorMemoryParameter);
    }
    const uint32_t offset = area == MemoryArea::Nvr ? address - kNvrBase : address;
    requests_.push_back(std::string("W ") + areaName(area) + " " + std::to_string(offset) + " " +
                        std::to_string(count));
    const BlockFault* fault = takeFault(area, offset);
    // A refused block leaves the memory and the last-write state untouched, so a retry of the
    // block is placed the same way as the first try.
    const bool refused = fault && (fault->kind == BlockFaultKind::PrinterError ||
                                   fault->kind == BlockFaultKind::Silence);
    if (!refused) {
        (area == MemoryArea::Nvr ? nvr_ : fram_).replace(offset, count, bytes);
        lastWriteFram_ = area == MemoryArea::Fram;
        // The raw address is kept, not the offset, because the next request's raw address is
        // compared with it.
        lastWriteEnd_ = address + count;
    }
    return withFault(fault, request, Answer::ok());
}

Answer MemoryCommands::details(const Request& request) {
    std::lock_guard lock(mutex_);
    // Field 0 "1" answers the extended error in decimal and "3" the detail text, each after a
    // leading "0"; any other field 0 is refused.
    if (request.field(0) == "1") {
        return Answer::ok({"0", std::to_string(extendedError_)});
    }
    if (request.field(0) == "3") {
        return Answer::ok({"0", detailText_});
    }
    return Answer::failure(kErrorMemoryParameter);
}

}  // namespace emulator
