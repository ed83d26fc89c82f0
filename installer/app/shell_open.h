#pragma once

#include <string>

#include "installer/context/operation_context.h"

// What the elevated program hands to the shell. The shell runs a program with this program's
// administrator rights, so every target is of one of two kinds, each checked at the moment it
// is opened.
struct ShellTarget {
    enum class Kind {
        // An https:// address with a host (see platform::parseUrl), written only with the
        // characters a URL may hold: no blanks, quotes, backslashes, "<>^`{|}", controls or
        // non-ASCII, so the browser gets it as one address and nothing else. It is handed to the
        // desktop's shell, which opens it as the signed-in user (Processes::openAsDesktopUser):
        // a browser never runs with this program's rights.
        WebPage,
        // A file of the payload in the work folder, named as in the payload
        // ("Setup/stm32/x.exe"): opened only when its bytes are still the program's own (see
        // checkShippedBytes), and then from a copy of those bytes in a fresh folder only
        // administrators can change (see copyToProtectedFolder), never from the work folder,
        // where anything may lie beside it.
        ShippedFile,
    };
    Kind kind;
    std::string name;
};

// Opens the target when it passes the check of its kind: a web page through the desktop's shell
// as the signed-in user (always shown); a file (a program) started, its window shown or hidden,
// with the system's environment (platform::openProgram).
// Otherwise opens nothing and logs "Не открыто: <why>: <name>". A failure of the start is logged
// too, a web page that no desktop shell can open as "Не открыто: оболочка рабочего стола
// пользователя недоступна (ошибка N): <address>". True when the target was opened. Reads files and
// the payload, and writes the copy, for a ShippedFile only. Runs on the window's thread.
bool openWithShell(const OperationContext& context, const ShellTarget& target, bool shown);
