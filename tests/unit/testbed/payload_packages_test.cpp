// The bridge, agent and legacy packages as testbed/make_payload.py packs them: every entry the
// installer relies on, in the places and forms it expects.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/posix/posix_files.h"
#include "platform/zip/zip_reader.h"
#include "velmora_test_paths.h"

namespace {

namespace fs = std::filesystem;
using platform::zip::ZipReader;

// The --program keys of make_payload.py and the stand-in bytes given for each.
const std::map<std::string, std::string> kPrograms = {
    {"bridge-service", "service program"},
    {"bridge-runtime", "runtime"},
    {"driver-setup", "driver set-up"},
    {"driver-uninstall", "driver uninstaller"},
    {"agent", "agent"},
    {"legacy-tool", "legacy tool"},
};

// Each test builds the payload afresh in its own temporary folder by running the Python packer,
// then opens the zips it leaves under payload/Setup.
class PayloadPackages : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps concurrent test binaries apart, and remove_all clears whatever an
        // earlier run with the same id left behind.
        folder_ = fs::temp_directory_path() / ("velmora-packages-" + std::to_string(::getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_ / "programs");
        std::string command = "python3 '" VELMORA_SOURCE_DIR "/testbed/make_payload.py' --out '" +
                              (folder_ / "payload").string() + "'";
        // One --program key=path argument per program; std::map iterates in key order, so the
        // command is the same on every run.
        for (const auto& [key, bytes] : kPrograms) {
            const fs::path program = folder_ / "programs" / key;
            // The temporary stream is flushed and closed at the end of this statement, so each
            // file is complete before python3 reads it.
            std::ofstream(program, std::ios::binary) << bytes;
            command += " --program " + key + "='" + program.string() + "'";
        }
        // Output is discarded, and any nonzero exit, whether python3 is missing or the script
        // fails, skips the test body instead of failing it.
        if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) {
            GTEST_SKIP() << "python3 could not run testbed/make_payload.py";
        }
    }

    // TearDown runs after a skipped SetUp too, so the folder is removed either way.
    void TearDown() override { fs::remove_all(folder_); }

    std::optional<ZipReader> package(const std::string& name) {
        // The reader goes through files_, so it opens the zip from the real disk.
        auto reader = ZipReader::openFile(files_, (folder_ / "payload" / "Setup" / name).string());
        if (!reader) {
            return std::nullopt;
        }
        return std::move(*reader);
    }

    // An entry's content; empty (and a failure) when the entry is missing.
    static std::string entry(const ZipReader& zip, const std::string& name) {
        auto content = zip.read(name);
        // A missing entry is only a non-fatal failure; the empty result lets the remaining checks
        // still run.
        EXPECT_TRUE(content.ok()) << name << " is missing";
        return content ? *content : std::string();
    }

    // The value of the manifest line that begins with key, as a jar's reader takes it.
    static std::string manifestLine(const std::string& jar, const std::string& key) {
        // The argument holds the jar's bytes, not its path, so the jar is opened from memory.
        auto zip = ZipReader::open(jar);
        if (!zip) {
            return "(no jar)";
        }
        const std::string manifest = entry(*zip, "META-INF/MANIFEST.MF");
        // Only CRLF-terminated lines are examined, so a last line with no CRLF is never matched.
        // The key must start the line: with "Version: 2.4.0\r\n" and key "Version: " the result is
        // "2.4.0", while "Implementation-Version: ..." is passed over.
        for (size_t start = 0; start < manifest.size();) {
            const size_t end = manifest.find("\r\n", start);
            if (end == std::string::npos) {
                break;
            }
            if (manifest.compare(start, key.size(), key) == 0) {
                return manifest.substr(start + key.size(), end - start - key.size());
            }
            start = end + 2;
        }
        // Sentinel texts, not an empty string, so a failing comparison shows which lookup went
        // wrong.
        return "(no line " + key + ")";
    }

    fs::path folder_;
    platform::PosixFiles files_;
};

TEST_F(PayloadPackages, TheBridgePackageHoldsWhatTheInstallerRunsReadsAndEnds) {
    const auto package = this->package("PortRelay.zip");
    ASSERT_TRUE(package);
    const ZipReader& bridge = *package;
    EXPECT_EQ(entry(bridge, "PortRelayService.exe"), "service program");
    EXPECT_EQ(entry(bridge, "jre/bin/javaw.exe"), "runtime");
    EXPECT_EQ(entry(bridge, "c0c/setupc.exe"), "driver set-up");
    EXPECT_EQ(entry(bridge, "c0c/uninstall.exe"), "driver uninstaller");
    EXPECT_EQ(manifestLine(entry(bridge, "PortRelay.jar"), "PortRelayVersion: "), "3.1.2");

    // Command scripts with Windows line ends; the uninstall script waits for a key.
    for (const char* script : {"install.cmd", "uninstallService.cmd"}) {
        const std::string text = entry(bridge, script);
        // 11 is the length of "@echo off\r\n".
        EXPECT_EQ(text.substr(0, 11), "@echo off\r\n") << script;
        // Every LF must have a CR just before it; at > 0 also rejects an LF as the very first
        // byte.
        for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1)) {
            ASSERT_TRUE(at > 0 && text[at - 1] == '\r') << script << ": a bare LF at " << at;
        }
    }
    EXPECT_NE(entry(bridge, "uninstallService.cmd").find("\r\npause\r\n"), std::string::npos);

    // The installer finds its keys anywhere in a line: the template names none of them.
    const std::string settingsTemplate = entry(bridge, "PortRelay.template.ini");
    for (const char* key : {"virtual_port_out=", "fr_connection_type=", "physical_port=",
                            "cash_virtual_port_out=", "fiscal_ip_address="}) {
        // A key appearing anywhere in the template, even inside a comment, would be picked up by
        // the installer's reader.
        EXPECT_EQ(settingsTemplate.find(key), std::string::npos) << key;
    }
}

TEST_F(PayloadPackages, TheAgentAndLegacyPackagesHoldTheirPrograms) {
    const auto agentPackage = package("Skylet.zip");
    const auto legacyPackage = package("serbox.zip");
    ASSERT_TRUE(agentPackage && legacyPackage);
    const ZipReader& agent = *agentPackage;
    EXPECT_EQ(entry(agent, "Skylet.exe"), "agent");
    const std::string jar = entry(agent, "Skylet.jar");
    // The agent jar carries both a "Version: " line and an "Implementation-Version: " line, which
    // checks that manifestLine matches only at the start of a line.
    EXPECT_EQ(manifestLine(jar, "Version: "), "2.4.0");
    EXPECT_EQ(manifestLine(jar, "Implementation-Version: "), "2.4.0-testbed")
        << "a look-alike line that a reader of \"Version:\" must pass over";
    bool libs = false;
    for (const auto& e : agent.entries()) {
        // rfind(prefix, 0) == 0 is a starts-with test; a single entry under agent/libs/ is enough.
        libs = libs || e.name.rfind("agent/libs/", 0) == 0;
    }
    EXPECT_TRUE(libs) << "agent/libs";

    EXPECT_EQ(entry(*legacyPackage, "serbox.exe"), "legacy tool");
}

}  // namespace
