#pragma once

#include <string>

// The log line of a failed flash attempt; the number tells where it failed (1 to 24 are the
// protocol's own places, 25 the bound on restarts after NAK, 26 the bound on restarts after a
// block the loader did not acknowledge, 27 a device type that could not be read).
std::string LoaderErrorText(int number);

// The number of the failure when NAKs asked for more restarts than the bound allows.
inline constexpr int kTooManyNaks = 25;
// The number of the failure when blocks the loader did not acknowledge asked for more restarts
// than the bound allows.
inline constexpr int kLoaderSilent = 26;
// The number of the failure when the answer to DEVICE TYPE could not be read: nothing is written
// into a printer whose type is not known.
inline constexpr int kDeviceTypeUnread = 27;
