#pragma once

#include <optional>
#include <string>
#include <vector>

#include "installer/context/operation_context.h"
#include "installer/context/outcome.h"
#include "installer/logging/log_file.h"
#include "installer/services/free_address_search.h"
#include "installer/services/installed_program.h"
#include "installer/services/run_process.h"
#include "installer/services/service_manager.h"

// HKLM key whose presence means the PortRelay bridge is installed.
inline constexpr const char* kPortRelayServiceKey =
    "SYSTEM\\CurrentControlSet\\Services\\PortRelay";

// How a removal of the bridge ended; code is the Windows error of the step that failed.
enum class BridgeUninstallEnd {
    Ok,
    FolderNotDeleted,  // the install folder (or something in it) could not be deleted
    KeyNotDeleted,     // the service key could not be deleted
};
using BridgeUninstallOutcome = Outcome<BridgeUninstallEnd>;

// The PortRelay bridge service and the state of one install of it. `installed` is read when the
// object is made: the service key opens for reading (the SCM is not asked); only this object's own
// uninstall changes it afterwards, so a new object is needed to see anyone else's install.
class PortRelayManager : public CServiceManager {
public:
    static constexpr const char* kServiceName = "PortRelay";

    // The service manager of the bridge, its stop bounded by the context's settings.
    explicit PortRelayManager(const OperationContext& context);

    // The bridge package's name in the payload.
    static constexpr const char* kPackage = "Setup/PortRelay.zip";

    // Installs the package kPackage of the work folder in front of the printer on
    // "COM<portNumberText>" at the speed of speedIndex: checks the package against the program's
    // own copy (see readShippedFile; one that differs fails with err::kInvalidData before anything
    // is changed), uninstalls an installed bridge, chooses the virtual port names (virtualPortOut
    // keeps previousVirtualPort when it is "COM" and 1 to 3 digits and not the printer's port;
    // any other is logged and the free names decide), records a free address found through
    // addresses, deletes what is left of the install folder, makes it anew open to
    // administrators only (see Files::createProtectedFolder), unpacks the checked package into it,
    // runs its "install.cmd" through cmd.exe of the system folder and then gives the folder that
    // access once more. 0 on success; otherwise the Windows code of the failed step, the
    // script's exit code, or kProcessWaitTimedOut when the script ran past its bound (the log
    // tells that apart from a script that exits with the same number). Logs every stage.
    uint32_t install(const std::string& portNumberText, uint32_t speedIndex,
                     const std::string& previousVirtualPort, FreeAddressSearch& addresses);
    // Removes the installed bridge: stops it, runs the older installations' clean-ups when the
    // service key names a usable folder, ends its runtime, deletes the service, gives the install
    // folder the administrators-only access (Files::protectFolder) and then runs its uninstall
    // script (or the driver's uninstaller), or runs nothing from it when that access cannot be
    // set (a link in its place), waits for the driver tool, deletes the install folder and the
    // service key. Every failure is logged.
    BridgeUninstallOutcome uninstall();

    std::string installDir;
    std::string virtualPort = "COM10";
    std::string virtualPortOut = "COM11";
    std::string ipAddress;
    std::string cmdPath;
    bool installed;
    TLogFile* log;  // the context's log; not owned

private:
    void Log(const std::string& text) const { log->writeLine(text); }
    // "net stop ZentorCommander" and "serbox.exe -remove" of older installations; the tool only
    // when serviceFolder is one only administrators can change (folderProtected).
    void removeOlderInstallation(const std::string& serviceFolder, bool folderProtected);
    // Removes from the install folder, and its driver folder, what Windows could load into the
    // package's programs and the packages do not hold (see removeForeignCode), each removal
    // logged: for a folder somebody else made. False, logged, when that fails.
    bool clearForeignCode();
    // The script with its "pause" lines made the system's timeout, or the driver's uninstaller,
    // when they and the programs the script runs are the package's own (see
    // checkInstalledProgram, whose results stay in checked, holding the files, for the run); the
    // install folder has been made administrators' only. Otherwise nothing, logged.
    std::optional<std::string> uninstallProgram(std::vector<InstalledProgram>& checked);
    // Runs it with "/S" in the install folder, a script through cmd.exe of the system folder.
    ProcessRun runUninstallProgram(const std::string& program);
    void waitForDriverTool();
    // previousVirtualPort when the cash software may keep it, otherwise "" (logged).
    std::string keptCashPort(const std::string& previousVirtualPort, int printerPort) const;
    // Picks virtualPort and virtualPortOut (keptPort, when given); false when there are no free
    // names.
    bool choosePortNames(const std::string& keptPort);
    void chooseAddress(FreeAddressSearch& addresses);

    OperationContext context_;
};
