// Printing, setting 79 and the cabinet commands against a virtual printer.

#include <gtest/gtest.h>

#include "tests/unit/device/device_fixture.h"

namespace {

using devtest::DeviceTest;
using emulator::PrinterConfig;

// The fixture fixes the local time, so the date and time fields that PrintLines sends are known
// text.
class CommandsTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        clock.setLocalTime({2025, 2, 3, 10, 5, 9, 0});
    }

    // A printer the search has found on COM5 at the speed of index.
    emulator::VirtualPrinter& foundPrinter(uint32_t index = 0, PrinterConfig config = {}) {
        // The printer runs at the speed of the given index, and the device record is made to look
        // as if the search had found it on COM5 at that index. This is the state that
        // UpdateConfiguration and the cabinet commands rely on.
        config.baudRate = kSpeeds[index];
        auto& printer = addPrinter("COM5", config);
        device->found = true;
        device->portNumberText = "5";
        device->speedIndex = index;
        return printer;
    }

    // The speeds in index order, the same order in which the discovery tests see the search set
    // them.
    static constexpr uint32_t kSpeeds[] = {57600, 115200, 38400, 19200};
};

TEST_F(CommandsTest, PrintLinesSendsDateTimeDocumentLinesAndEnd) {
    auto& printer = addPrinter("COM5");
    ASSERT_TRUE(device->PrintLines("COM5", {"Порт: COM11", "Скорость: 57600", ""}));

    // The expected sequence is the 0x10 date and time, then the 0x30 begin, then one 0x40 for each
    // line (the empty third line included), then the 0x31 end.
    EXPECT_EQ(printer.commands(), (std::vector<uint8_t>{0x10, 0x30, 0x40, 0x40, 0x40, 0x31}));
    const auto exchanges = printer.exchanges();
    // The fixed local time goes out as day-month-two-digit-year and hour-minute-second fields. The
    // begin carries "1" and the end carries "0".
    EXPECT_EQ(exchanges[0].request.fields, (std::vector<std::string>{"030225", "100509"}));
    EXPECT_EQ(exchanges[1].request.fields, (std::vector<std::string>{"1"}));
    EXPECT_EQ(exchanges[5].request.fields, (std::vector<std::string>{"0"}));
    const auto documents = printer.documents();
    ASSERT_EQ(documents.size(), 1u);
    EXPECT_TRUE(documents[0].closed);
    EXPECT_EQ(documents[0].date, "030225");
    EXPECT_EQ(documents[0].time, "100509");
    ASSERT_EQ(documents[0].lines.size(), 3u);
    EXPECT_EQ(documents[0].lines[0].text, "Порт: COM11");
    EXPECT_EQ(documents[0].lines[2].text, "");
    for (const auto& line : documents[0].lines) {
        EXPECT_EQ(line.attribute, "0");
    }
    // The port is closed once the document has ended.
    EXPECT_FALSE(ports.isOpen("COM5"));
}

// Attributes are paired with lines by index. An empty or missing attribute becomes "0", so
// {"2",""} over three lines gives "2","0","0".
TEST_F(CommandsTest, PrintLinesPairsAttributesThatAreGivenAndNotEmpty) {
    auto& printer = addPrinter("COM5");
    const std::vector<std::string> attributes = {"2", ""};
    ASSERT_TRUE(device->PrintLines("COM5", {"a", "b", "c"}, &attributes));
    const auto lines = printer.documents().at(0).lines;
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].attribute, "2");
    EXPECT_EQ(lines[1].attribute, "0");
    EXPECT_EQ(lines[2].attribute, "0");
}

TEST_F(CommandsTest, PrintLinesUsesTheFirstSpeedWhateverTheSearchFound) {
    device->speedIndex = 1;
    // COM5 has no printer attached, so the call's result is irrelevant; only the speed set on
    // opening is checked.
    ports.attach("COM5", nullptr);
    device->PrintLines("COM5", {});
    EXPECT_EQ(ports.speedsSet("COM5"), (std::vector<uint32_t>{57600}));
}

// An error answer and a silent answer to 0x10 both end the call: no document is begun, and the
// port is closed again. Each case gets its own port (COM30, COM31) and a fresh printer.
TEST_F(CommandsTest, PrintLinesPrintsNothingWhenDateAndTimeFail) {
    const std::vector<std::pair<const char*, std::function<void(PrinterConfig&)>>> cases = {
        {"error", [](PrinterConfig& c) { c.faults.errors[0x10] = 0x0C; }},
        {"no answer", [](PrinterConfig& c) { c.faults.unanswered = {0x10}; }},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        PrinterConfig config;
        cases[i].second(config);
        const std::string port = "COM" + std::to_string(30 + i);
        auto& printer = addPrinter(port, config);
        EXPECT_FALSE(device->PrintLines(port, {"a", "b"})) << cases[i].first;
        EXPECT_EQ(printer.commands(), (std::vector<uint8_t>{0x10})) << cases[i].first;
        EXPECT_FALSE(ports.isOpen(port)) << cases[i].first;
    }
}

// Unacknowledged 0x40 lines are each sent once and not retried. The end is still sent, and the
// call succeeds.
TEST_F(CommandsTest, PrintLinesGoesOnWhenLinesAreNotAcknowledged) {
    PrinterConfig config;
    config.faults.unanswered = {0x40};
    auto& printer = addPrinter("COM5", config);
    EXPECT_TRUE(device->PrintLines("COM5", {"a", "b"}));
    EXPECT_EQ(printer.commands(), (std::vector<uint8_t>{0x10, 0x30, 0x40, 0x40, 0x31}));
}

// Among the end's outcomes, only an error answer to 0x31 makes PrintLines fail. A silent end still
// counts as success.
TEST_F(CommandsTest, PrintLinesFailsOnlyWhenTheEndIsAnsweredWithAnError) {
    PrinterConfig refusing;
    refusing.faults.errors[0x31] = 0x01;
    addPrinter("COM6", refusing);
    EXPECT_FALSE(device->PrintLines("COM6", {"a"}));

    PrinterConfig mute;
    mute.faults.unanswered = {0x31};
    addPrinter("COM7", mute);
    EXPECT_TRUE(device->PrintLines("COM7", {"a"}));
}

TEST_F(CommandsTest, PrintLinesWithABadPortNameOpensNothing) {
    // Each of these names fails the COM-number parse, so the call fails before any open is
    // attempted.
    for (const std::string name : {"", "COM", "LPTx", "COM5a", "COM256"}) {
        EXPECT_FALSE(device->PrintLines(name, {"a"})) << name;
    }
    EXPECT_TRUE(ports.openAttempts().empty());
    // COM9 parses but has nothing attached. It is checked after the empty-attempts assertion
    // because its open is recorded as an attempt.
    EXPECT_FALSE(device->PrintLines("COM9", {"a"}));  // a number, but no such port
}

// The 79,0 setting is read with 0x11 and written back with 0x12 as fields "79","0",value. The
// value is unchanged byte for byte, even when it is empty, padded with spaces or non-ASCII.
TEST_F(CommandsTest, UpdateConfigurationWritesBackExactlyWhatItRead) {
    for (const std::string value : {"1", "", " 7 ", "Текст"}) {
        PrinterConfig config;
        config.settings["79,0"] = value;
        auto& printer = foundPrinter(0, config);
        EXPECT_TRUE(device->UpdateConfiguration()) << "[" << value << "]";
        EXPECT_EQ(printer.settingWrites(), (std::vector<std::string>{"79,0=" + value}));
        EXPECT_EQ(printer.commands(), (std::vector<uint8_t>{0x11, 0x12}));
        const auto write = printer.exchanges().at(1).request.fields;
        EXPECT_EQ(write, (std::vector<std::string>{"79", "0", value}));
    }
    EXPECT_TRUE(logHas("Обновление конфигурации, COM5"));
}

TEST_F(CommandsTest, UpdateConfigurationWritesNothingAfterAFailedRead) {
    // After an error or no answer to the read, no 0x12 is sent. The printer's stored value stays
    // at the "1" it started with.
    const std::vector<std::pair<const char*, std::function<void(PrinterConfig&)>>> cases = {
        {"error", [](PrinterConfig& c) { c.faults.errors[0x11] = 0x02; }},
        {"no answer", [](PrinterConfig& c) { c.faults.unanswered = {0x11}; }},
    };
    for (const auto& [name, spoil] : cases) {
        PrinterConfig config;
        spoil(config);
        // The previous case's printer is detached before a fresh one is attached to COM5.
        ports.detach("COM5");
        auto& printer = foundPrinter(0, config);
        EXPECT_FALSE(device->UpdateConfiguration()) << name;
        EXPECT_EQ(printer.commands(), (std::vector<uint8_t>{0x11})) << name;
        EXPECT_EQ(printer.config().settings.at("79,0"), "1") << name;
    }
}

// An error number in the write's answer is ignored and the call succeeds; a write that gets no
// answer at all fails.
TEST_F(CommandsTest, UpdateConfigurationIgnoresTheErrorNumberOfTheWrite) {
    PrinterConfig config;
    config.faults.errors[0x12] = 0x02;
    foundPrinter(0, config);
    EXPECT_TRUE(device->UpdateConfiguration());

    PrinterConfig mute;
    mute.faults.unanswered = {0x12};
    ports.detach("COM5");
    foundPrinter(0, mute);
    EXPECT_FALSE(device->UpdateConfiguration());
}

// Three opens happen here, one per call, because UpdateConfiguration sends 0x11 and 0x12 in one
// open. Each open sets the found index's speed (115200), not the first speed that PrintLines uses.
TEST_F(CommandsTest, CommandsAddressThePrinterAtTheSpeedItWasFoundAt) {
    auto& printer = foundPrinter(1);
    EXPECT_TRUE(device->UpdateConfiguration());
    std::string id, model, name;
    EXPECT_TRUE(device->ReadCabinetData(id, model, name));
    EXPECT_TRUE(device->WriteCabinetRegistration());
    EXPECT_EQ(ports.speedsSet("COM5"), (std::vector<uint32_t>{115200, 115200, 115200}));
    EXPECT_EQ(printer.commands(), (std::vector<uint8_t>{0x11, 0x12, 0xA7, 0xA8}));
}

// Fields 0, 2 and 3 of the answer go to id, model and name; field 1 is skipped.
TEST_F(CommandsTest, ReadCabinetDataTakesFieldsZeroTwoAndThree) {
    PrinterConfig config;
    config.cabinetData = {"00106107654321", "x", "57F", "Остра Принт 57 Ф"};
    foundPrinter(0, config);
    std::string id, model, name;
    ASSERT_TRUE(device->ReadCabinetData(id, model, name));
    EXPECT_EQ(id, "00106107654321");
    EXPECT_EQ(model, "57F");
    EXPECT_EQ(name, "Остра Принт 57 Ф");
    EXPECT_TRUE(logHas("Получение данных для кабинета, COM5"));
}

// With only two fields, model and name are overwritten with empty text rather than left as they
// were.
TEST_F(CommandsTest, ReadCabinetDataWithTwoFieldsLeavesModelEmpty) {
    PrinterConfig config;
    config.cabinetData = {"00106107654321", "x"};
    foundPrinter(0, config);
    std::string id, model = "old", name = "old";
    ASSERT_TRUE(device->ReadCabinetData(id, model, name));
    EXPECT_EQ(id, "00106107654321");
    EXPECT_EQ(model, "");
    EXPECT_EQ(name, "");
}

// On an error answer the outputs keep their prior values and no mark is stored. Once COM5 is
// detached, all three commands fail at the open.
TEST_F(CommandsTest, CabinetCommandsFailOnErrorsAndSilence) {
    PrinterConfig erring;
    erring.faults.errors = {{0xA7, 0x05}, {0xA8, 0x05}};
    auto& printer = foundPrinter(0, erring);
    std::string id = "kept", model, name;
    EXPECT_FALSE(device->ReadCabinetData(id, model, name));
    EXPECT_EQ(id, "kept");
    EXPECT_FALSE(device->WriteCabinetRegistration());
    EXPECT_FALSE(printer.cabinetMark());

    ports.detach("COM5");
    EXPECT_FALSE(device->ReadCabinetData(id, model, name));
    EXPECT_FALSE(device->WriteCabinetRegistration());
    EXPECT_FALSE(device->UpdateConfiguration());
}

TEST_F(CommandsTest, WriteCabinetRegistrationMarksThePrinter) {
    auto& printer = foundPrinter();
    ASSERT_TRUE(device->WriteCabinetRegistration());
    EXPECT_EQ(printer.cabinetMark(), "1");
    EXPECT_TRUE(logHas("Запись регистрации в кабинете, COM5"));
}

// The fixture's device starts with found unset, so none of these commands opens a port.
TEST_F(CommandsTest, CommandsOfADeviceNeverFoundOpenNothing) {
    std::string id, model, name;
    EXPECT_FALSE(device->UpdateConfiguration());
    EXPECT_FALSE(device->ReadCabinetData(id, model, name));
    EXPECT_FALSE(device->WriteCabinetRegistration());
    EXPECT_TRUE(ports.openAttempts().empty());
}

}  // namespace
