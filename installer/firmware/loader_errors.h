#pragma once

#include <string>

// The log line of a failed flash attempt; the number tells where it failed (1 to 24 are the
// protocol's own places, 25 the bound on restarts after NAK).
std::string LoaderErrorText(int number);

// The number of the failure when NAKs asked for more restarts than the bound allows.
inline constexpr int kTooManyNaks = 25;
