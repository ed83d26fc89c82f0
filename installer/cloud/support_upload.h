#pragma once

#include <optional>
#include <string>

#include "installer/logging/log_file.h"
#include "installer/settings/settings.h"
#include "platform/platform.h"

// What an upload came to.
struct SupportUploadOutcome {
    // The support code; none when the upload failed.
    std::optional<std::string> code;
    // A line for the log when the upload was refused (the ticket's address is not https://);
    // empty otherwise.
    std::string refusal;
};

// Uploads the installer's log to support in two requests to the statistics hub: a ticket
// (GET "/ostra/upload/v1?model=velmora_updater&uuid=<identifier>&version=100.1.670.0"), then a
// PUT of "log.zip" to the ticket's "url" + "?_ssuk=" + its "parameters"."_ssuk", with
// "X-Delete-After: 2592000" and "ETag": the MD5 of the exact body in upper-case hexadecimal.
// The "_ssuk" value goes as the hub gave it when it may stand in a query as it is (RFC 3986
// query characters, "%" only in %XX escapes), percent-encoded otherwise (platform::queryValue).
//
// The ticket's "url" must be an https:// address: any other is refused (SupportUploadOutcome::
// refusal), and no archive is made and nothing is sent.
//
// The archive ("log.zip" to the hub) is made in memory, not in the log's folder (Part 6.2 has
// the file there; the current directory is one others may write, so a file of it could be
// redirected or swapped between its writing and reading): the body and its digest are the same
// bytes. It holds one entry named as the log file, without folder, deflated. The log is read with
// Files::readUnredirected: a log that is a link, has a second name or lies behind a junction is
// not read, and the upload fails as for a missing log. Gives the support code, the text
// form of the ticket's "id" (a number's digits, a string with its quotation marks); none when
// anything failed (no connection, an error status of either request, a ticket that is not a JSON
// object with a string "url", a number or string "id" and a string "parameters"."_ssuk", a missing
// or refused log file, a file error). Later steps are then not done. No file is written.
// Writes nothing to the log: the caller has closed it (sendLogWithLogClosed).
SupportUploadOutcome sendLogToSupport(const platform::Platform& platform, const Settings& settings,
                                      const std::string& logPath);

// What the error page's send button does around the upload: closes the log (lines written
// meanwhile are lost), uploads it, opens it again at logPath (as TLogFile::open always opens it:
// Files::openForAppend, which refuses a file that was swapped for a link or given a second
// name meanwhile; the log then stays closed, as a log that cannot be opened) and writes a new
// opening banner, whatever the upload's outcome, followed by the refusal line when there is one.
// Gives the support code.
std::optional<std::string> sendLogWithLogClosed(const platform::Platform& platform,
                                                const Settings& settings, TLogFile& log,
                                                const std::string& logPath);
