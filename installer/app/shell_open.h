#pragma once

#include <string>

#include "installer/context/operation_context.h"

// What the elevated program hands to the shell. The shell runs a program with this program's
// administrator rights and starts the browser for a web address, so every target is of one of
// three kinds, each checked at the moment it is opened.
struct ShellTarget {
    enum class Kind {
        // An https:// address with a host (see platform::parseUrl), written only with the
        // characters a URL may hold: no blanks, quotes, backslashes, "<>^`{|}", controls or
        // non-ASCII, so the browser gets it as one address and nothing else.
        WebPage,
        // A file the bridge install placed: a full path below the bridge's install folder, which
        // only administrators can change (see bridgeInstallFolder, Files::protectFolder).
        InstalledFile,
        // A file of the payload in the work folder, named as in the payload
        // ("Setup/stm32/x.exe"): opened only when its bytes are still the program's own (see
        // checkShippedBytes), and held against change until the shell has opened it.
        ShippedFile,
    };
    Kind kind;
    std::string name;
};

// Opens the target, its window shown or hidden, when it passes the check of its kind: a web page
// with the shell's "open" verb, a file (a program) started as every program of the installer is,
// with the system's environment (platform::startChild); otherwise opens nothing and logs
// "Не открыто: <why>: <name>". A failure of the shell or of the start is logged too. True when the
// shell took the target. Reads files and the payload for a ShippedFile only. Runs on the window's
// thread.
bool openWithShell(const OperationContext& context, const ShellTarget& target, bool shown);
