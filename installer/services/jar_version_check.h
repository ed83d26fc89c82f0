#pragma once

#include "installer/context/operation_context.h"
#include "installer/services/install_operations.h"

// True when the installed component's jar, in the bridge service's folder, declares in its
// manifest line jar.key a version whose number (versionNumber) is at least that of jar.minimum.
// False at once in "-dev" mode, without touching registry or files; false without a service
// folder, when the folder may be changed by others than administrators (see isProtectedFolder;
// logged), and when the jar, its "META-INF/MANIFEST.MF", the
// key line or a number cannot be had: the caller then installs. Reads only; runs on the install
// task's thread or the window's.
bool isJarVersionCurrent(const OperationContext& context, const JarRequirement& jar);
