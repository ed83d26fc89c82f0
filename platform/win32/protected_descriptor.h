#pragma once

#include "platform/result.h"
#include "platform/win32/win32_handles.h"

namespace platform::win32 {

// kProtectedFolderSddl (platform/folder_access.h) as a descriptor of the system's own, into
// descriptor.
Status protectedFolderDescriptor(UniqueLocalMemory& descriptor);

}  // namespace platform::win32
