/*
 * Checks the readers of the bridge's settings file: where its path comes from, how one key's value
 * is picked out of the file's text, and what each reader gives when the file is missing, rewritten
 * or refused. Every test writes the file through the fixture into the fake file system at the path
 * bridgeSettingsPath names. It then calls a reader on the same fake platform, so the readers are
 * checked only through that platform's files and system folder.
 */
#include "installer/device/bridge_settings.h"

#include <gtest/gtest.h>

#include "tests/fakes/fake_platform.h"

namespace {

// One fake platform per test; write puts the whole file at the settings path, replacing any
// earlier content, as NothingIsCached relies on.
class BridgeSettingsTest : public ::testing::Test {
protected:
    void write(const std::string& content) {
        test.files.addFile(bridgeSettingsPath(test.platform()), content);
    }

    fakes::FakePlatform test;
};

TEST_F(BridgeSettingsTest, FileLivesUnderTheRootOfTheWindowsDrive) {
    // The path follows the Windows folder's drive, not a fixed C: drive: with D:\WINNT the file is
    // expected at D:\PortRelay\PortRelay.ini.
    test.system.setWindowsFolder("D:\\WINNT");
    const std::string path = bridgeSettingsPath(test.platform());
    test.files.addFile("D:\\PortRelay\\PortRelay.ini", "physical_port=COM4\n");
    EXPECT_TRUE(test.files.exists(path)) << path;
    EXPECT_EQ(readPhysicalPort(test.platform()), "COM4");
}

// A missing file is not an error to the readers: each one falls back to the empty text.
TEST_F(BridgeSettingsTest, MissingFileGivesEmptyTextsEverywhere) {
    EXPECT_EQ(readVirtualPortOut(test.platform()), "");
    EXPECT_EQ(readConnectionType(test.platform()), "");
    EXPECT_EQ(readPhysicalPort(test.platform()), "");
    EXPECT_EQ(readCashVirtualPortOut(test.platform()), "");
    EXPECT_EQ(readFiscalIpAddress(test.platform()), "");
}

// The value is the rest of the first line, in file order, that contains the key anywhere, not only
// at its start. For example, "cash_virtual_port_out=COM7" contains "virtual_port_out=", so COM7
// wins over the later plain line. Only a CR directly before the LF is dropped, and an empty first
// match still ends the search.
TEST_F(BridgeSettingsTest, ReadsValuesByTheSubstringRule) {
    struct Row {
        const char* name;
        std::string file;
        std::string key;
        std::string value;
    };
    const std::vector<Row> rows = {
        {"the = keeps the baud-rate line from matching",
         "physical_port_baudrate=57600\nphysical_port=COM3\n", "physical_port=", "COM3"},
        {"cash line before the plain one wins",
         "cash_virtual_port_out=COM7\nvirtual_port_out=COM11\n", "virtual_port_out=", "COM7"},
        {"comment line is taken", "#physical_port=COM1\nphysical_port=COM3\n",
         "physical_port=", "COM1"},
        {"blanks kept", "fiscal_ip_address= 192.168.1.50 \n",
         "fiscal_ip_address=", " 192.168.1.50 "},
        {"first of two lines wins", "physical_port=COM3\nphysical_port=COM4\n",
         "physical_port=", "COM3"},
        {"CR LF", "virtual_port_out=COM11\r\nlog_level=INFO\r\n", "virtual_port_out=", "COM11"},
        {"last line without line end", "a=1\nfr_connection_type=USB", "fr_connection_type=", "USB"},
        {"empty lines skipped", "\n\r\n\nphysical_port=COM9\n", "physical_port=", "COM9"},
        {"case significant", "Physical_Port=COM3\n", "physical_port=", ""},
        {"key missing", "log_level=INFO\n", "physical_port=", ""},
        {"empty value", "physical_port=\nphysical_port=COM3\n", "physical_port=", ""},
        {"lone CR is part of the line", "physical_port=COM3\rx\n", "physical_port=", "COM3\rx"},
    };
    // Each row rewrites the whole file, so no row sees another row's lines.
    for (const auto& row : rows) {
        write(row.file);
        EXPECT_EQ(readBridgeKey(test.platform(), row.key), row.value) << row.name;
    }
}

// The file's single-byte bytes must come back as the same text as the literal, so the reader
// converts them rather than passing them through.
TEST_F(BridgeSettingsTest, AnsiTextIsReadAsCyrillic) {
    // "Принтер" in code page 1251.
    write("fr_connection_type=\xCF\xF0\xE8\xED\xF2\xE5\xF0\r\n");
    EXPECT_EQ(readConnectionType(test.platform()), "Принтер");
}

// Each reader must find only its own key: "virtual_port=COM10" does not contain
// "virtual_port_out=", and no cash line means empty text.
TEST_F(BridgeSettingsTest, EveryReaderReadsItsOwnKey) {
    write(
        "physical_port=COM3\r\nvirtual_port=COM10\r\nvirtual_port_out=COM11\r\n"
        "fr_connection_type=COM\r\nfiscal_ip_address=10.0.0.7\r\n");
    EXPECT_EQ(readPhysicalPort(test.platform()), "COM3");
    EXPECT_EQ(readVirtualPortOut(test.platform()), "COM11");
    EXPECT_EQ(readConnectionType(test.platform()), "COM");
    EXPECT_EQ(readFiscalIpAddress(test.platform()), "10.0.0.7");
    EXPECT_EQ(readCashVirtualPortOut(test.platform()), "");
}

// Every call reads the file anew, so a rewrite or a removal shows at once.
TEST_F(BridgeSettingsTest, NothingIsCached) {
    write("physical_port=COM3\n");
    EXPECT_EQ(readPhysicalPort(test.platform()), "COM3");
    write("physical_port=COM8\n");
    EXPECT_EQ(readPhysicalPort(test.platform()), "COM8");
    ASSERT_TRUE(test.files.removeFile(bridgeSettingsPath(test.platform())).ok());
    EXPECT_EQ(readPhysicalPort(test.platform()), "");
}

TEST_F(BridgeSettingsTest, UnreadableFileGivesTheEmptyText) {
    write("physical_port=COM3\n");
    // A refused read is treated the same as a missing file.
    test.files.refuseReads(bridgeSettingsPath(test.platform()), platform::err::kSharingViolation);
    EXPECT_EQ(readPhysicalPort(test.platform()), "");
}

}  // namespace
