// The running program's path on Linux: the kernel's link to the executable.
#include <filesystem>
#include <system_error>

#include "nvbackup/program_path.h"

namespace nvbackup {

std::string ProgramPath() {
    std::error_code error;
    const std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : path.string();
}

}  // namespace nvbackup
