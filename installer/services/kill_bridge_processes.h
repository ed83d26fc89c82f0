#pragma once

#include "platform/platform.h"

// Ends every runtime process of the bridge: a "javaw.exe" (name compared exactly, case
// significant) whose image is exactly "<drive root>PortRelay\jre\bin\javaw.exe". Runtime processes
// started from any other folder are left alone, as are processes whose image cannot be read.
void killBridgeProcesses(const platform::Platform& platform);
