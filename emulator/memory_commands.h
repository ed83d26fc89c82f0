#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "emulator/virtual_printer.h"

namespace emulator {

// The printer's two non-volatile memory areas as the memory commands address them.
enum class MemoryArea { Nvr, Fram };

inline constexpr uint32_t kNvrBase = 61440;  // NVR offset 0 is address 0xF000
inline constexpr uint32_t kNvrSize = 4096;
inline constexpr uint32_t kMaxMemoryBlock = 64;
// The error number of a request whose area, address, count or data does not fit.
inline constexpr uint8_t kErrorMemoryParameter = 0x03;

// 65536 bytes of FRAM for firmware versions below 600, 32768 from 600 on (or for a version that
// is not a number).
uint32_t FramSizeForVersion(const std::string& version);

// Reproducible content for an area: every offset a different-looking byte, so a block read or
// written at the wrong place shows.
std::string MemoryPattern(size_t size, uint32_t seed);

// How one block request misbehaves.
enum class BlockFaultKind {
    PrinterError,   // answers with the fault's error number; a write is not done
    WrongChecksum,  // the answer's checksum is wrong (a write is done)
    Silence,        // no answer at all (ENQ is still answered with ACK); a write is not done
    StaleFirst,     // an answer with another packet number comes before the right one
    EnqFirst,       // the printer sends ENQ before its answer
    AckFirst,       // a lone ACK comes before the answer
    ShortAnswer,    // a read answers only hexDigits digits of the block
};

struct BlockFault {
    MemoryArea area = MemoryArea::Nvr;
    uint32_t offset = 0;  // offset of the block's first byte in its area
    BlockFaultKind kind = BlockFaultKind::PrinterError;
    int times = -1;  // how many requests of the block it hits; -1: every one
    uint8_t error = 0x01;
    size_t hexDigits = 0;
};

// The memory commands of the virtual printer: 0x91 reads and 0x97 writes NVR and FRAM in blocks
// of up to 64 bytes, 0x06 answers the detail queries after an error.
//   0x91 area address count: area "3" reads NVR at 61440 + offset, area "2" FRAM from 0; the
//        answer's field 0 holds the bytes as upper-case hexadecimal text.
//   0x97 area address count hex: area "2" for both areas. An address from 61440 on goes to NVR,
//        except where the FRAM reaches that far (firmware below 600): there a write that carries
//        on a FRAM pass (the previous write ended in FRAM right below it) stays in FRAM. The two
//        areas share those addresses for writes, and this is how a whole NVR pass followed by a
//        whole FRAM pass lands where each belongs.
//   0x06 "1": field 1 is the extended error number; 0x06 "3": field 1 is the detail text.
// Thread-safe; the images can be read while the printer serves another thread.
class MemoryCommands {
public:
    // Installs the handlers on printer (which must outlive the returned object's use by the
    // handlers: they keep the object alive themselves). Area sizes follow the printer's firmware
    // version now; the areas start with MemoryPattern(size, 1) and MemoryPattern(size, 2).
    static std::shared_ptr<MemoryCommands> Install(VirtualPrinter& printer);

    std::string Nvr() const;
    std::string Fram() const;
    // Replaces an area's content; the image is cut or padded with zeros to the area's size.
    void SetNvr(std::string image);
    void SetFram(std::string image);

    void AddFault(const BlockFault& fault);
    void SetDetails(uint8_t extendedError, std::string detailText);

    // Memory requests handled: "R NVR 0 64", "W FRAM 64 64", ... (area, offset, count).
    std::vector<std::string> Requests() const;

    explicit MemoryCommands(VirtualPrinter& printer);

private:
    Answer read(const Request& request);
    Answer write(const Request& request);
    Answer details(const Request& request);
    // The fault for this block, counted as used; none when it has none left.
    const BlockFault* takeFault(MemoryArea area, uint32_t offset);
    // Applies a link fault to an answer that would otherwise be `reply`.
    Answer withFault(const BlockFault* fault, const Request& request, Answer reply);

    VirtualPrinter& printer_;
    mutable std::mutex mutex_;
    std::string nvr_;
    std::string fram_;
    std::vector<BlockFault> faults_;
    uint8_t extendedError_ = 0;
    std::string detailText_;
    std::vector<std::string> requests_;
    // Where the last write ended, to tell a FRAM pass from an NVR write at the shared addresses.
    bool lastWriteFram_ = false;
    uint32_t lastWriteEnd_ = 0;
};

}  // namespace emulator
