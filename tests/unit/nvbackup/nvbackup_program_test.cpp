// The backup program against the virtual printer with its memory commands, in-process on the
// fake clock: command line, read and write passes, console lines, faults and exit status.
#include <gtest/gtest.h>

#include "emulator/memory_commands.h"
#include "nvbackup/nvbackup_program.h"
#include "tests/unit/nvbackup/printer_link_fixture.h"
#include "tests/unit/nvbackup/recording_console.h"

namespace nvbackup_test {
namespace {

using emulator::BlockFault;
using emulator::BlockFaultKind;
using emulator::MemoryArea;

// Both paths lie in the folder the fixture creates, so writes there can succeed.
const std::string kNvrFile = "C:\\backup\\nvr.bin";
const std::string kFramFile = "C:\\backup\\fram.bin";

// The console text of one area's pass: its heading, the progress after every block and once
// more with a line break.
std::string PassText(const std::string& heading, const char* verb, uint32_t size) {
    // After every 64-byte block, "\r<verb> <done> bytes of <size> " is added. The last line is
    // then repeated with "\n". For size 128 this gives the 64 line, the 128 line, and the 128 line
    // again followed by "\n".
    std::string text = heading + "\n";
    char progress[64];
    for (uint32_t done = 64; done <= size; done += 64) {
        std::snprintf(progress, sizeof progress, "\r%s %u bytes of %u ", verb, done, size);
        text += progress;
    }
    return text + progress + "\n";
}

// NVR is always 4096 bytes and is read before FRAM, whose size depends on the version.
std::string ReadText(uint32_t framSize) {
    return PassText("Reading NVR ...", "Readed", 4096) +
           PassText("Reading FRAM ...", "Readed", framSize);
}

class ProgramTest : public PrinterLinkFixture {
protected:
    ProgramTest() {
        files.addFolder("C:\\backup");
        ports.attach("COM3", &printer);
    }

    // The printer runs this firmware version and gets its memory commands.
    void Start(const std::string& version = "565") {
        // The version answer carries three fields, and the first is the number the program checks.
        printer.configure([&](emulator::PrinterConfig& c) { c.version = {version, "1", "0"}; });
        memory = emulator::MemoryCommands::Install(printer);
    }

    int Run(std::vector<std::string> args) {
        return nvbackup::RunNvBackup(args, link, files, console);
    }
    // The arguments are port, speed, mode, NVR file and FRAM file. The one-string form fills in
    // everything but the mode.
    int Run(const std::string& mode) { return Run({"COM3", "57600", mode, kNvrFile, kFramFile}); }

    std::vector<emulator::ExchangeRecord> Exchanges(uint8_t command) const {
        std::vector<emulator::ExchangeRecord> found;
        for (const auto& e : printer.exchanges()) {
            if (e.request.command == command) {
                found.push_back(e);
            }
        }
        return found;
    }

    // Counts how often the printer saw one memory request, e.g. "R NVR 128 64" for reading NVR
    // offset 128, 64 bytes.
    size_t RequestsOf(const std::string& request) const {
        const auto all = memory->Requests();
        return static_cast<size_t>(std::count(all.begin(), all.end(), request));
    }

    std::shared_ptr<emulator::MemoryCommands> memory;
    RecordingConsole console;
};

struct VersionRow {
    const char* version;
    uint32_t framSize;
    const char* readMode;
    const char* writeMode;
};

class RoundTripTest : public ProgramTest, public ::testing::WithParamInterface<VersionRow> {};

// A clean read flushes the console once per block and sends one read per block with no repeats.
// For a 565 that is (4096 + 65536) / 64 = 1088. It starts at NVR 61440 and ends at the last FRAM
// block, size - 64.
TEST_P(RoundTripTest, ReadCopiesBothAreasIntoTheFiles) {
    const VersionRow& row = GetParam();
    Start(row.version);
    ASSERT_EQ(Run(row.readMode), nvbackup::kExitFinished) << console.text;

    EXPECT_EQ(console.title, "NvBackup");
    EXPECT_EQ(console.text, ReadText(row.framSize) + "Finished.\n");
    EXPECT_EQ(files.content(kNvrFile), memory->Nvr());
    EXPECT_EQ(files.content(kFramFile), memory->Fram());
    EXPECT_EQ(memory->Nvr().size(), 4096u);
    EXPECT_EQ(memory->Fram().size(), row.framSize);
    EXPECT_EQ(console.flushes, static_cast<int>((4096 + row.framSize) / 64));

    const auto reads = Exchanges(0x91);
    ASSERT_FALSE(reads.empty());
    EXPECT_EQ(reads.front().request.fields, (std::vector<std::string>{"3", "61440", "64"}));
    EXPECT_EQ(reads.back().request.fields,
              (std::vector<std::string>{"2", std::to_string(row.framSize - 64), "64"}));
    EXPECT_EQ(reads.size(), (4096 + row.framSize) / 64);
}

TEST_P(RoundTripTest, WriteCopiesBothFilesIntoThePrinter) {
    const VersionRow& row = GetParam();
    Start(row.version);
    const std::string nvr = emulator::MemoryPattern(4096, 71);
    const std::string fram = emulator::MemoryPattern(row.framSize, 72);
    files.addFile(kNvrFile, nvr);
    files.addFile(kFramFile, fram);

    ASSERT_EQ(Run(row.writeMode), nvbackup::kExitFinished) << console.text;
    EXPECT_EQ(console.text, PassText("Writing NVR ...", "Writed", 4096) +
                                PassText("Writing FRAM ...", "Writed", row.framSize) +
                                "Finished.\n");
    EXPECT_EQ(memory->Nvr(), nvr);
    EXPECT_EQ(memory->Fram(), fram);

    const auto writes = Exchanges(0x97);
    ASSERT_EQ(writes.size(), (4096 + row.framSize) / 64);
    // The NVR pass writes in area 2 starting at 61440. Write 4096 / 64 = 64 is the first FRAM
    // block: area 2, address 0, 64 bytes.
    EXPECT_EQ(writes.front().request.fields[1], "61440");
    const auto& firstFram = writes[4096 / 64].request.fields;
    ASSERT_EQ(firstFram.size(), 4u);
    EXPECT_EQ((std::vector<std::string>{firstFram[0], firstFram[1], firstFram[2]}),
              (std::vector<std::string>{"2", "0", "64"}));
    EXPECT_EQ(firstFram[3].size(), 128u);
    // Compares the field with itself when it is all upper-case hex, and otherwise with a phrase,
    // so a failure prints a readable expectation instead of 128 digits.
    EXPECT_EQ(firstFram[3], firstFram[3].find_first_not_of("0123456789ABCDEF") == std::string::npos
                                ? firstFram[3]
                                : "upper-case hexadecimal digits");
}

// 565 and 599 get 64 KiB of FRAM, and 600 and 665 get 32 KiB. Mixing letter cases shows the mode
// is taken in either case.
INSTANTIATE_TEST_SUITE_P(Versions, RoundTripTest,
                         ::testing::Values(VersionRow{"565", 65536, "R", "W"},
                                           VersionRow{"665", 32768, "r", "w"},
                                           VersionRow{"600", 32768, "R", "w"},
                                           VersionRow{"599", 65536, "r", "W"}),
                         [](const auto& info) { return std::string(info.param.version); });

// A wrong argument count, a mode other than one R or W, a speed that is not a number, or a blank
// file name prints the usage. A number that is not an offered speed (4800, 0) is rejected silently
// and before the mode and file names are checked. Every case exits kExitRejected without opening a
// port or changing a file.
TEST_F(ProgramTest, CommandLineChecks) {
    Start();
    const std::string usage =
        "Usage : NvBackup Port Baudrate Mode NVR-File FRAM-File\n"
        "      where Port = COM1,COM2 ...\n"
        "            BaudRate = 9600, 19200, 38400, 57600, 115200\n"
        "            Mode = R to read and W to write\n";
    struct Row {
        const char* name;
        std::vector<std::string> args;
        std::string output;
    };
    const Row rows[] = {
        {"four arguments", {"COM3", "57600", "R", "a.bin"}, usage},
        {"six arguments", {"COM3", "57600", "R", "a.bin", "b.bin", "c"}, usage},
        {"mode X", {"COM3", "57600", "X", "a.bin", "b.bin"}, usage},
        {"mode RW", {"COM3", "57600", "RW", "a.bin", "b.bin"}, usage},
        {"speed not a number", {"COM3", "fast", "R", "a.bin", "b.bin"}, usage},
        {"blank NVR file", {"COM3", "57600", "R", "  ", "b.bin"}, usage},
        {"blank FRAM file", {"COM3", "57600", "W", "a.bin", "\t"}, usage},
        {"speed 4800", {"COM1", "4800", "R", "a", "b"}, ""},
        {"speed before mode", {"COM1", "4800", "X", "a", "b"}, ""},
        {"speed 0", {"COM1", "0", "R", "", "b"}, ""},
    };
    for (const Row& row : rows) {
        console.text.clear();
        EXPECT_EQ(Run(row.args), nvbackup::kExitRejected) << row.name;
        EXPECT_EQ(console.text, row.output) << row.name;
        EXPECT_EQ(console.title, "NvBackup") << row.name;
    }
    EXPECT_TRUE(ports.openAttempts().empty());
    EXPECT_TRUE(files.changes().empty());
}

// COM9 has no printer attached, so opening fails before any file is touched.
TEST_F(ProgramTest, PortThatCannotBeOpened) {
    Start();
    EXPECT_EQ(Run({"COM9", "57600", "R", kNvrFile, kFramFile}), nvbackup::kExitFailed);
    EXPECT_EQ(console.text, "Error port <COM9>opening.\n");
    EXPECT_TRUE(files.changes().empty());
}

// Whether the version query fails by a printer error, silence, a non-numeric version or a missing
// version field, both modes end with "Error data exchange". Neither a memory read nor a write is
// sent, and no file changes.
TEST_F(ProgramTest, FailedVersionQueryTouchesNoFile) {
    struct Row {
        const char* name;
        std::function<void(emulator::PrinterConfig&)> setUp;
    };
    const Row rows[] = {
        {"printer error", [](emulator::PrinterConfig& c) { c.faults.errors[0x02] = 0x09; }},
        {"silent printer", [](emulator::PrinterConfig& c) { c.faults.silent = true; }},
        {"version not a number",
         [](emulator::PrinterConfig& c) {
             c.version = {"5x5", "1", "0"};
         }},
        {"no version field", [](emulator::PrinterConfig& c) { c.version = {}; }},
    };
    for (const Row& row : rows) {
        // Each row starts from a freshly installed printer with its own fault. The reset at the
        // end of the row keeps that fault from reaching the next row.
        Start();
        printer.configure(row.setUp);
        console.text.clear();
        // Valid files for a 565 leave the version query as the only reason the W runs can fail.
        files.addFile(kNvrFile, std::string(4096, 'n'));
        files.addFile(kFramFile, std::string(65536, 'f'));
        for (const char* mode : {"R", "W"}) {
            EXPECT_EQ(Run(mode), nvbackup::kExitFailed) << row.name << ' ' << mode;
            EXPECT_EQ(console.text, "Error data exchange\n") << row.name << ' ' << mode;
            console.text.clear();
        }
        EXPECT_TRUE(files.changes().empty()) << row.name;
        EXPECT_TRUE(Exchanges(0x91).empty() && Exchanges(0x97).empty()) << row.name;
        printer.configure([](emulator::PrinterConfig& c) { c = emulator::PrinterConfig{}; });
    }
}

// The faults are two bad checksums at NVR 128, a stale answer at 256, an ENQ at 320, an ACK at
// 384, silence at FRAM 640, and noise bytes on the line. The run must still finish with the plain
// console text, which shows that repeats print nothing extra, and both images must match.
TEST_F(ProgramTest, ReadRepeatsBlocksAfterLinkErrors) {
    Start("665");
    memory->AddFault({MemoryArea::Nvr, 128, BlockFaultKind::WrongChecksum, 2});
    memory->AddFault({MemoryArea::Nvr, 256, BlockFaultKind::StaleFirst, 1});
    memory->AddFault({MemoryArea::Nvr, 320, BlockFaultKind::EnqFirst, 1});
    memory->AddFault({MemoryArea::Nvr, 384, BlockFaultKind::AckFirst, 1});
    memory->AddFault({MemoryArea::Fram, 640, BlockFaultKind::Silence, 1});
    printer.configure([](emulator::PrinterConfig& c) { c.faults.noise = "\x7F\x11"; });

    ASSERT_EQ(Run("R"), nvbackup::kExitFinished) << console.text;
    EXPECT_EQ(console.text, ReadText(32768) + "Finished.\n");
    EXPECT_EQ(files.content(kNvrFile), memory->Nvr());
    EXPECT_EQ(files.content(kFramFile), memory->Fram());
    EXPECT_EQ(RequestsOf("R NVR 128 64"), 3u);   // two broken answers, then a good one
    EXPECT_EQ(RequestsOf("R FRAM 640 64"), 2u);  // no answer, then a good one
    EXPECT_EQ(RequestsOf("R NVR 256 64"), 1u);   // the stale answer was skipped
    EXPECT_EQ(RequestsOf("R NVR 320 64"), 1u);   // the printer's ENQ got a NAK
    // 0x15 is NAK, sent by the host in reply to the printer's ENQ.
    EXPECT_NE(printer.bytesFromHost().find('\x15'), std::string::npos);
}

// A printer error is permanent (-1) and is not retried. Progress stops at 1024 because the failed
// block at offset 1024 never counts. The NVR image is written, but no FRAM file is created.
TEST_F(ProgramTest, ReadStopsOnAPrinterErrorWithoutWritingThatArea) {
    Start("665");
    memory->AddFault({MemoryArea::Fram, 1024, BlockFaultKind::PrinterError, -1, 0x01});
    memory->SetDetails(6, "");

    EXPECT_EQ(Run("R"), nvbackup::kExitFailed);
    std::string shown = PassText("Reading NVR ...", "Readed", 4096) + "Reading FRAM ...\n";
    for (uint32_t done = 64; done <= 1024; done += 64) {
        shown += "\rReaded " + std::to_string(done) + " bytes of 32768 ";
    }
    EXPECT_EQ(console.text, shown + "Error data exchange\n");
    EXPECT_EQ(files.content(kNvrFile), memory->Nvr());
    EXPECT_FALSE(files.content(kFramFile).has_value());
    EXPECT_EQ(RequestsOf("R FRAM 1024 64"), 1u);  // not repeated
    // Error 1 is followed on the line by the detail query.
    const auto all = printer.exchanges();
    ASSERT_GE(all.size(), 2u);
    EXPECT_EQ(all.back().request.command, 0x06);
    EXPECT_EQ(all.back().request.fields, std::vector<std::string>{"1"});
}

// A block that keeps failing is requested 10 times in all before the run gives up. Since the NVR
// pass fails, no file is written at all.
TEST_F(ProgramTest, ReadGivesUpOnABlockThatKeepsFailing) {
    Start("665");
    memory->AddFault({MemoryArea::Nvr, 192, BlockFaultKind::WrongChecksum, -1});

    EXPECT_EQ(Run("R"), nvbackup::kExitFailed);
    EXPECT_EQ(RequestsOf("R NVR 192 64"), 10u);
    const std::string tail = "\rReaded 192 bytes of 4096 Error data exchange\n";
    ASSERT_GE(console.text.size(), tail.size());
    EXPECT_EQ(console.text.substr(console.text.size() - tail.size()), tail);
    EXPECT_TRUE(files.changes().empty());
}

// A short answer is accepted without a repeat: 10 digits give 5 bytes, and 7 digits give 3. The
// rest of the block keeps whatever the buffer held at those offsets, which is zeros before the NVR
// pass and NVR bytes during the FRAM pass.
TEST_F(ProgramTest, ShortHexAnswerLeavesTheRestOfTheBlockAsItWas) {
    Start("665");
    memory->AddFault({MemoryArea::Nvr, 64, BlockFaultKind::ShortAnswer, 1, 0, 10});
    memory->AddFault({MemoryArea::Fram, 0, BlockFaultKind::ShortAnswer, 1, 0, 7});

    ASSERT_EQ(Run("R"), nvbackup::kExitFinished);
    const std::string nvr = *files.content(kNvrFile);
    const std::string fram = *files.content(kFramFile);
    // NVR: five bytes of the block came; the buffer held zeros before.
    EXPECT_EQ(nvr.substr(64, 5), memory->Nvr().substr(64, 5));
    EXPECT_EQ(nvr.substr(69, 59), std::string(59, '\0'));
    EXPECT_EQ(nvr.substr(128), memory->Nvr().substr(128));
    // FRAM: three whole bytes came (the lone seventh digit is dropped); the rest of the block is
    // what the NVR pass left in the shared buffer.
    EXPECT_EQ(fram.substr(0, 3), memory->Fram().substr(0, 3));
    EXPECT_EQ(fram.substr(3, 61), nvr.substr(3, 61));
    EXPECT_EQ(fram.substr(64), memory->Fram().substr(64));
}

// On a 565 the NVR file must be exactly 4096 bytes and the FRAM file exactly 65536 bytes, so a
// 665's 32768-byte image is refused. A missing or wrong-sized file is reported before any write is
// sent, and the printer's memory stays unchanged.
TEST_F(ProgramTest, WriteChecksBothFilesBeforeTheFirstWrite) {
    Start("565");
    const std::string before = memory->Nvr() + memory->Fram();
    struct Row {
        const char* name;
        std::optional<std::string> nvr;
        std::optional<std::string> fram;
        std::string output;
    };
    const Row rows[] = {
        {"short FRAM file", std::string(4096, 'n'), std::string(65535, 'f'),
         "Error file <" + kFramFile + "> reading ...\n"},
        {"FRAM file of a 665 printer", std::string(4096, 'n'), std::string(32768, 'f'),
         "Error file <" + kFramFile + "> reading ...\n"},
        {"missing FRAM file", std::string(4096, 'n'), std::nullopt,
         "Error file <" + kFramFile + "> reading ...\n"},
        {"short NVR file", std::string(100, 'n'), std::string(65536, 'f'),
         "Error file <" + kNvrFile + "> reading ...\n"},
        {"missing NVR file", std::nullopt, std::string(65536, 'f'),
         "Error file <" + kNvrFile + "> reading ...\n"},
    };
    for (const Row& row : rows) {
        (void)files.removeFile(kNvrFile);
        (void)files.removeFile(kFramFile);
        if (row.nvr) {
            files.addFile(kNvrFile, *row.nvr);
        }
        if (row.fram) {
            files.addFile(kFramFile, *row.fram);
        }
        console.text.clear();
        EXPECT_EQ(Run("W"), nvbackup::kExitFailed) << row.name;
        EXPECT_EQ(console.text, row.output) << row.name;
    }
    EXPECT_TRUE(Exchanges(0x97).empty());
    EXPECT_EQ(memory->Nvr() + memory->Fram(), before);
}

// The third FRAM block, at 128, fails, so progress ends at 128 after blocks 0 and 64. Those blocks
// and all of NVR stay written, and FRAM from 128 on keeps its old bytes.
TEST_F(ProgramTest, WriteStopsAtAFailedBlock) {
    Start("665");
    memory->AddFault({MemoryArea::Fram, 128, BlockFaultKind::PrinterError, -1, 0x03});
    const std::string nvr = emulator::MemoryPattern(4096, 5);
    const std::string fram = emulator::MemoryPattern(32768, 6);
    const std::string framBefore = memory->Fram();
    files.addFile(kNvrFile, nvr);
    files.addFile(kFramFile, fram);

    EXPECT_EQ(Run("W"), nvbackup::kExitFailed);
    EXPECT_EQ(console.text, PassText("Writing NVR ...", "Writed", 4096) +
                                "Writing FRAM ...\n\rWrited 64 bytes of 32768 "
                                "\rWrited 128 bytes of 32768 Error data exchange\n");
    EXPECT_EQ(memory->Nvr(), nvr);
    // The blocks before the failed one stay written.
    EXPECT_EQ(memory->Fram().substr(0, 128), fram.substr(0, 128));
    EXPECT_EQ(memory->Fram().substr(128), framBefore.substr(128));
}

// A failed NVR image write is reported, but the FRAM pass still runs and "Finished." is printed.
// The exit status is still kExitFailed.
TEST_F(ProgramTest, UnwritableImageFileIsReportedAndTheRunGoesOn) {
    Start("665");
    files.refuseWrites(kNvrFile, platform::err::kAccessDenied);

    EXPECT_EQ(Run("R"), nvbackup::kExitFailed);
    EXPECT_EQ(console.text, PassText("Reading NVR ...", "Readed", 4096) + "Error file <" +
                                kNvrFile + "> writing ...\n" +
                                PassText("Reading FRAM ...", "Readed", 32768) + "Finished.\n");
    EXPECT_EQ(files.content(kFramFile), memory->Fram());
}

TEST_F(ProgramTest, ReadReplacesAnImageFileOnlyWithOneWrittenWhole) {
    const std::string nvrTemp = kNvrFile + ".tmp";
    struct Row {
        const char* name;
        std::function<void(fakes::FakeFiles&)> fault;
        bool replaced;
    };
    const Row rows[] = {
        {"written", [](fakes::FakeFiles&) {}, true},
        {"temporary file not written",
         [&](fakes::FakeFiles& f) { f.refuseWrites(nvrTemp, platform::err::kDiskFull); }, false},
        {"old file not replaced",
         [](fakes::FakeFiles& f) { f.refuseWrites(kNvrFile, platform::err::kAccessDenied); },
         false},
    };
    for (const Row& row : rows) {
        Start("665");
        // Refusals from the previous row would otherwise carry over.
        files.clearRefusals();
        files.addFile(kNvrFile, "the previous backup");
        row.fault(files);
        console.text.clear();

        EXPECT_EQ(Run("R"), row.replaced ? nvbackup::kExitFinished : nvbackup::kExitFailed)
            << row.name;
        EXPECT_EQ(files.content(kNvrFile),
                  row.replaced ? memory->Nvr() : std::string("the previous backup"))
            << row.name;
        EXPECT_FALSE(files.content(nvrTemp).has_value()) << row.name;
        EXPECT_EQ(files.content(kFramFile), memory->Fram()) << row.name;
        EXPECT_EQ(
            console.text.find("Error file <" + kNvrFile + "> writing ...\n") != std::string::npos,
            !row.replaced)
            << row.name;
    }
}

// Blanks and tabs around the file names are trimmed before the files are used.
TEST_F(ProgramTest, TrimmedFileNames) {
    Start("665");
    EXPECT_EQ(Run({"COM3", "57600", "R", "  " + kNvrFile + " ", "\t" + kFramFile}),
              nvbackup::kExitFinished);
    EXPECT_EQ(files.content(kNvrFile), memory->Nvr());
    EXPECT_EQ(files.content(kFramFile), memory->Fram());
}

}  // namespace
}  // namespace nvbackup_test
