#pragma once

#include <optional>
#include <string>

// The arguments of the command interpreter (cmd.exe) that run the program or script at path with
// arguments, in the one form cmd keeps whatever the path holds:
//
//   /D /V:OFF /E:ON /C ""path" arguments"
//
// With more than two quotes after /C, cmd drops the first and the last and runs the rest as it
// stands, so the path stays inside its own quotes and blanks, "&", "^", "(" or ")" in it are read
// as part of the name. The switches set what the user's own registry would otherwise choose
// (HKEY_CURRENT_USER "Software\Microsoft\Command Processor"): /D, no AutoRun command runs before
// it; /V:OFF, delayed expansion is off, so "!" in a line the script builds from its arguments or
// the files it reads is only a character; /E:ON, command extensions are on, as the scripts expect.
//
// None when path is not an absolute path (isAbsoluteWindowsPath), or holds a character cmd reads
// even inside quotes: "%" (a variable is expanded), "!" (refused still, whatever /V says), a quote
// or a control character (a line end ends the command). None as well when arguments hold anything
// but letters, digits, blanks and "\", "/", ":", ".", "-", "_": they go to cmd unquoted, so only
// plain words (switches, port names, numbers, a folder of our own) may stand there.
std::optional<std::string> commandInterpreterArguments(const std::string& path,
                                                       const std::string& arguments);
