// NvBackup: copies the printer's NVR and FRAM memory into files and back.
#include <string>
#include <vector>

#include "nvbackup/console.h"
#include "nvbackup/link_password.h"
#include "nvbackup/nvbackup_program.h"
#include "nvbackup/program_path.h"
#include "nvbackup/regist.h"
#include "nvbackup/regist_unit.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
    // Before anything can load a DLL: none from beside the program.
    platform::restrictDllSearch();
    platform::NativePlatform native;
    platform::Platform& os = native.platform();
    // Windows gives the arguments as UTF-16 through the system; elsewhere argv is the text.
    std::vector<std::string> args = os.system().commandLineArgs();
    if (args.empty()) {
        args.assign(argv, argv + argc);
    }
    // The exchange log lives beside the executable, not wherever the command line's first
    // word points (a relative name, or whatever a caller chose to pass).
    std::string programPath = nvbackup::ProgramPath();
    if (programPath.empty()) {
        programPath = args.empty() ? std::string("NvBackup") : args.front();
    }
    if (!args.empty()) {
        args.erase(args.begin());
    }

    nvbackup::RegistUnit unit(nvbackup::ExchangeLogPath(programPath));
    unit.Password = nvbackup::LinkPasswordFromEnvironment();
    nvbackup::TRegistrator link(
        unit, {os.serialPorts(), os.sockets(), os.clock(), os.text(), os.files()});
    auto console = nvbackup::MakeSystemConsole();
    return nvbackup::RunNvBackup(args, link, os.files(), *console);
}
