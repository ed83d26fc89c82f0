/*
 * Tests installer start-up: how the work, setup and pictures folders and the log path are derived,
 * how the embedded payload archive is unpacked into the work folder, how the log is opened and
 * appended, and how command-line switches are parsed. Each fixture test prepares a fake platform
 * with an application data folder, a current directory and an INSTALL_PACKAGES resource, then
 * calls runStartup and inspects the returned StartupState, the fake file system and the log text.
 * Failure cases check that start-up reports a result code and usually goes on, and that links
 * planted in the work folder or at the log path are never written through.
 */
#include "installer/app/startup.h"

#include "installer/tasks/exit_code.h"

#include <gtest/gtest.h>

#include "platform/zip/zip_writer.h"
#include "tests/fakes/fake_platform.h"

namespace {

const char* const kAppData = "C:\\Users\\kassa\\AppData\\Roaming";
const char* const kShop = "C:\\Shop";

// Builds the payload as an in-memory zip of four entries in three folders. The BIOS entry is 1000
// bytes of 0xAA, so a larger non-text body is compared byte for byte after extraction.
std::string payloadArchive() {
    platform::zip::ZipWriter writer({2026, 12, 1, 10, 0, 0, 0});
    const bool written =
        writer.addFile("Pictures/Error.png", "png-bytes").ok() &&
        writer.addFile("Setup/PortRelay.zip", "bridge-package").ok() &&
        writer.addFile("Setup/BIOS/Zentor2F_565.1.0.bin", std::string(1000, '\xAA')).ok() &&
        writer.addFile("Fonts/Roboto-Regular.ttf", "font").ok();
    // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions
    // returning void.
    EXPECT_TRUE(written);
    return writer.finish();
}

// The workspace is computed once, in the constructor, from the fake system. A test that changes
// the application data folder must recompute it, as the no-application-data test does.
class StartupTest : public ::testing::Test {
protected:
    StartupTest() {
        fake_.system.setAppDataFolder(kAppData);
        fake_.system.setCurrentDirectory(kShop);
        fake_.system.setCommandLineArgs({"C:\\Shop\\VelmoraInstaller.exe"});
        fake_.files.addFolder(kAppData);
        fake_.files.addFolder(kShop);
        // Tests that need a damaged or absent payload either replace this resource or use a
        // separate bare platform.
        fake_.resources.put("INSTALL_PACKAGES", payloadArchive());
        workspace_ = Workspace::compute(fake_.system);
    }

    // The fake keeps its files between calls. Calling start twice therefore acts like a second run
    // over what the first left behind, which the second-start and earlier-run cases rely on.
    StartupState start() { return runStartup(fake_.platform(), workspace_); }
    // Returns no value when the file does not exist, so EXPECT_FALSE(work(...)) asserts that the
    // file is absent.
    std::optional<std::string> work(const std::string& name) {
        return fake_.files.content(platform::joinPath(workspace_.workFolder, name));
    }

    fakes::FakePlatform fake_;
    Workspace workspace_;
};

TEST_F(StartupTest, FoldersComeFromAppDataAndTheCurrentDirectory) {
    EXPECT_EQ(workspace_.workFolder, platform::joinPath(kAppData, "Velmora"));
    EXPECT_EQ(workspace_.logPath, platform::joinPath(kShop, "Velmora Installer.log"));
    EXPECT_EQ(workspace_.setupFolder, platform::joinPath(workspace_.workFolder, "Setup"));
    EXPECT_EQ(workspace_.picturesFolder, platform::joinPath(workspace_.workFolder, "Pictures"));
}

TEST_F(StartupTest, FirstStartUnpacksThePayloadAndOpensTheLog) {
    StartupState state = start();
    EXPECT_EQ(state.resultCode, 0u);
    EXPECT_EQ(work("Setup/PortRelay.zip"), "bridge-package");
    EXPECT_EQ(work("Setup/BIOS/Zentor2F_565.1.0.bin"), std::string(1000, '\xAA'));
    EXPECT_EQ(work("Pictures/Error.png"), "png-bytes");
    EXPECT_FALSE(work("Packages.zip")) << "the archive copy is deleted after extraction";
    // The fake clock gives a fixed time, so the whole log is exactly one banner framed by blank
    // CRLF lines, with nothing else logged on success.
    EXPECT_EQ(fake_.files.content(workspace_.logPath),
              "\r\n--- 11.12.2026 14:03:07 START APPLICATION ---\r\n\r\n");
    EXPECT_TRUE(state.log->isOpen());
}

// Only the Setup folder is cleared as a whole. Pictures entries are overwritten in place, and
// files the payload does not name stay.
TEST_F(StartupTest, StaleSetupFolderIsDeletedAndTheRestOverwritten) {
    fake_.files.addFile(platform::joinPath(workspace_.setupFolder, "old-package.zip"), "old");
    fake_.files.addFile(platform::joinPath(workspace_.workFolder, "Pictures/Error.png"), "old");
    fake_.files.addFile(platform::joinPath(workspace_.workFolder, "keep.txt"), "kept");

    StartupState state = start();
    EXPECT_EQ(state.resultCode, 0u);
    EXPECT_FALSE(work("Setup/old-package.zip"));
    EXPECT_EQ(work("Pictures/Error.png"), "png-bytes");
    EXPECT_EQ(work("keep.txt"), "kept");
}

TEST_F(StartupTest, SecondStartAppendsToTheSameLog) {
    start();
    start();
    const std::string banner = "\r\n--- 11.12.2026 14:03:07 START APPLICATION ---\r\n\r\n";
    EXPECT_EQ(fake_.files.content(workspace_.logPath), banner + banner);
}

TEST_F(StartupTest, ExtractionFailureSetsTheWindowsCodeAndStartUpGoesOn) {
    // Writes under Setup fail with this raw code. The test checks that the code comes back
    // unchanged as resultCode, not that it has any particular meaning.
    fake_.files.refuseWrites(platform::joinPath(workspace_.workFolder, "Setup"), 112);
    // "-dev" is added so the test can show that switch parsing still happens after the extraction
    // failure.
    fake_.system.setCommandLineArgs({"VelmoraInstaller.exe", "-dev"});

    StartupState state = start();
    EXPECT_FALSE(state.payload.resourceMissing);
    EXPECT_EQ(state.resultCode, 112u);
    EXPECT_EQ(ExitCode::mapResultCode(state.resultCode), 255)
        << "an unmapped result code folds in as 255";
    EXPECT_TRUE(state.switches.devMode) << "start-up continues after the failure";
    const std::string log = fake_.files.content(workspace_.logPath).value_or("");
    EXPECT_NE(log.find("Payload extraction failed (112)"), std::string::npos) << log;
}

TEST_F(StartupTest, DamagedPayloadIsAFailureNotASilentSuccess) {
    std::string damaged = payloadArchive();
    // Cutting the archive in half makes it unreadable. Extraction must report kInvalidData instead
    // of succeeding with whatever entries it could read.
    damaged.resize(damaged.size() / 2);
    fake_.resources.put("INSTALL_PACKAGES", damaged);
    StartupState state = start();
    EXPECT_EQ(state.resultCode, platform::err::kInvalidData);
    EXPECT_FALSE(work("Setup/PortRelay.zip"));
}

TEST_F(StartupTest, UnwritableCurrentDirectoryMeansNoLogAndTheWizardStillStarts) {
    // Only the log's folder is unwritable. The payload still goes to the work folder under the
    // application data folder.
    fake_.files.refuseWrites(kShop, platform::err::kAccessDenied);
    StartupState state = start();
    EXPECT_FALSE(state.log->isOpen());
    EXPECT_EQ(state.resultCode, 0u);
    EXPECT_EQ(work("Setup/PortRelay.zip"), "bridge-package");
    EXPECT_FALSE(fake_.files.content(workspace_.logPath));
}

TEST_F(StartupTest, MissingResourceStopsStartUp) {
    // A bare platform has no INSTALL_PACKAGES resource. The fixture's workspace still fits it,
    // because it is given the same folders.
    fakes::FakePlatform bare;
    bare.system.setAppDataFolder(kAppData);
    bare.system.setCurrentDirectory(kShop);
    StartupState state = runStartup(bare.platform(), workspace_);
    EXPECT_TRUE(state.payload.resourceMissing);
}

TEST_F(StartupTest, NoApplicationDataFolderMeansNoWorkFolderAndNothingTouched) {
    // An empty application data folder gives empty work and setup paths. runStartup then reports
    // kPathNotFound, and the only file changes allowed are log appends.
    fake_.system.setAppDataFolder("");
    workspace_ = Workspace::compute(fake_.system);
    EXPECT_EQ(workspace_.workFolder, "");
    EXPECT_EQ(workspace_.setupFolder, "");

    StartupState state = start();
    EXPECT_EQ(state.resultCode, platform::err::kPathNotFound);
    EXPECT_TRUE(state.log->isOpen()) << "the log lives in the current folder";
    for (const std::string& change : fake_.files.changes()) {
        EXPECT_EQ(change.rfind("append ", 0), 0u) << change;
    }
}

// A link or junction in the work folder's place would send the payload, and the deletion at
// closing, wherever it points: it is refused as the other work-folder failures are, and nothing
// is written through it.
TEST_F(StartupTest, AWorkFolderThatIsALinkIsRefused) {
    // A link with no target given stands in the work folder's place. That is enough for start-up
    // to refuse it.
    fake_.files.addLink(workspace_.workFolder);

    StartupState state = start();

    EXPECT_FALSE(state.payload.resourceMissing);
    EXPECT_EQ(state.resultCode, platform::err::kAccessDenied);
    // Access denied maps to exit code 4, unlike the unmapped code that folds to 255 above.
    EXPECT_EQ(ExitCode::mapResultCode(state.resultCode), 4);
    const std::string log = fake_.files.content(workspace_.logPath).value_or("");
    EXPECT_NE(log.find("Payload extraction failed (5): " + workspace_.workFolder +
                       " is a link or junction, not a folder of its own: it is not used"),
              std::string::npos)
        << log;
    for (const std::string& change : fake_.files.changes()) {
        EXPECT_EQ(change.rfind("append ", 0), 0u) << change;
    }
}

// What a user may plant in the work folder before the run, at the level of a folder or of a
// file. The payload must land in folders and files of the work folder's own, never through a link,
// and leave what a link led to, or a hard link shared, as it was.
struct Planted {
    const char* name;
    const char* at;  // below the work folder
    // EarlierRun plants nothing. It runs start-up once so that the second run meets a real,
    // previously unpacked work folder.
    enum Kind { EarlierRun, Junction, FileLink, HardLink } kind;
};

class PlantedInWorkFolderTest : public StartupTest, public ::testing::WithParamInterface<Planted> {
protected:
    // kTheirsFile is the only file inside kTheirs. A listing of size 1 after the run therefore
    // shows that nothing was created there.
    static constexpr const char* kTheirs = "C:\\Windows\\System32";
    static constexpr const char* kTheirsFile = "C:\\Windows\\System32\\config.dat";
};

TEST_P(PlantedInWorkFolderTest, IsReplacedNeverFollowed) {
    const Planted& row = GetParam();
    fake_.files.addFile(kTheirsFile, "theirs");
    const std::string at = platform::joinPath(workspace_.workFolder, row.at);
    // Each kind puts one object at the row's path below the work folder before the run under test.
    switch (row.kind) {
        case Planted::EarlierRun:
            ASSERT_EQ(start().resultCode, 0u);
            break;
        case Planted::Junction:
            fake_.files.addLink(at, kTheirs);
            break;
        case Planted::FileLink:
            fake_.files.addLink(at, kTheirsFile);
            break;
        case Planted::HardLink:
            fake_.files.addHardLink(at, kTheirsFile);
            break;
    }

    StartupState state = start();

    EXPECT_EQ(state.resultCode, 0u) << state.payload.message;
    EXPECT_EQ(work("Pictures/Error.png"), "png-bytes");
    EXPECT_EQ(work("Fonts/Roboto-Regular.ttf"), "font");
    EXPECT_EQ(work("Setup/PortRelay.zip"), "bridge-package");
    EXPECT_EQ(work("Setup/BIOS/Zentor2F_565.1.0.bin"), std::string(1000, '\xAA'));
    // Every folder and file level the payload touches must now be a real entry of the work folder:
    // a planted link has been replaced, not followed.
    for (const char* level : {"Pictures", "Pictures/Error.png", "Fonts", "Fonts/Roboto-Regular.ttf",
                              "Setup", "Setup/BIOS"}) {
        EXPECT_FALSE(fake_.files.isLink(platform::joinPath(workspace_.workFolder, level))) << level;
    }
    EXPECT_EQ(fake_.files.content(kTheirsFile), "theirs");
    const auto theirs = fake_.files.list(kTheirs);
    ASSERT_TRUE(theirs);
    EXPECT_EQ(theirs->size(), 1u) << "something was made in " << kTheirs;
    // Every recorded change must be either a path inside the work folder or a log append. Anything
    // else means a write escaped through a link.
    for (const std::string& change : fake_.files.changes()) {
        const bool inWork = change.find(workspace_.workFolder) != std::string::npos;
        EXPECT_TRUE(inWork || change.rfind("append ", 0) == 0) << change;
    }
}

// The lambda uses each row's name as the test-name suffix, so a failing case is reported by what
// was planted.
INSTANTIATE_TEST_SUITE_P(
    Table, PlantedInWorkFolderTest,
    ::testing::Values(Planted{"EarlierRunsFolder", "", Planted::EarlierRun},
                      Planted{"JunctionForPictures", "Pictures", Planted::Junction},
                      Planted{"JunctionForFonts", "Fonts", Planted::Junction},
                      Planted{"JunctionForSetup", "Setup", Planted::Junction},
                      Planted{"JunctionForAFile", "Pictures/Error.png", Planted::Junction},
                      Planted{"SymbolicLinkForAPicture", "Pictures/Error.png", Planted::FileLink},
                      Planted{"SymbolicLinkForAFont", "Fonts/Roboto-Regular.ttf",
                              Planted::FileLink},
                      Planted{"HardLinkForAPicture", "Pictures/Error.png", Planted::HardLink},
                      Planted{"HardLinkForAFolder", "Fonts", Planted::HardLink}),
    [](const ::testing::TestParamInfo<Planted>& info) { return std::string(info.param.name); });

// The agent check compares process names case-sensitively. "skylet.exe" does not count, while
// "Skylet.exe" does. Added processes accumulate, so the second start sees both names.
TEST_F(StartupTest, AgentRunningIsAnExactNameMatch) {
    fake_.processes.addProcess("skylet.exe");
    EXPECT_FALSE(start().agentWasRunning);
    fake_.processes.addProcess("Skylet.exe");
    EXPECT_TRUE(start().agentWasRunning);
}

struct SwitchCase {
    std::vector<std::string> args;
    bool devMode;
    bool stayOnTop;
};

class SwitchesTest : public ::testing::TestWithParam<SwitchCase> {};

// Each argument must equal a switch exactly: no case folding, no stripped dashes or blanks.
TEST_P(SwitchesTest, MatchEveryArgumentExactly) {
    const auto switches = CommandLineSwitches::parse(GetParam().args);
    EXPECT_EQ(switches.devMode, GetParam().devMode);
    EXPECT_EQ(switches.stayOnTop, GetParam().stayOnTop);
}

// The last case passes "-dev" as the only element. That shows parse checks the first element too
// and does not skip it as the program name.
INSTANTIATE_TEST_SUITE_P(
    Table, SwitchesTest,
    ::testing::Values(SwitchCase{{"VelmoraInstaller.exe"}, false, false},
                      SwitchCase{{"VelmoraInstaller.exe", "-dev"}, true, false},
                      SwitchCase{{"VelmoraInstaller.exe", "-micro"}, false, true},
                      SwitchCase{{"VelmoraInstaller.exe", "-micro", "-dev"}, true, true},
                      SwitchCase{{"VelmoraInstaller.exe", "-DEV", "-Micro"}, false, false},
                      SwitchCase{{"VelmoraInstaller.exe", "--dev", "dev", "-dev "}, false, false},
                      SwitchCase{{"-dev"}, true, false}));

// A log planted as a link to another file (here a second name of a system file) is refused as a
// log that cannot be opened: start-up goes on without a log, the other file stays as it was.
TEST_F(StartupTest, ALogPlantedAsALinkIsNotOpenedAndStartUpGoesOn) {
    fake_.files.addFile("C:\\Windows\\win.ini", "system");
    // The log path is a second name of a system file. Start-up must refuse to open it as a log, so
    // the system file's content stays unchanged.
    fake_.files.addHardLink(workspace_.logPath, "C:\\Windows\\win.ini");
    StartupState state = start();
    EXPECT_EQ(state.resultCode, 0u);
    EXPECT_FALSE(state.log->isOpen());
    EXPECT_EQ(work("Setup/PortRelay.zip"), "bridge-package");
    EXPECT_EQ(fake_.files.content("C:\\Windows\\win.ini"), "system");
}

}  // namespace
