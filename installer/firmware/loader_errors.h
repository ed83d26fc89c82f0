#pragma once

#include <string>

// The log line of a failed flash attempt; the number tells where it failed (1 to 24 are the
// protocol's own places, 25 the bound on restarts after NAK, 26 the bound on unanswered blocks).
std::string LoaderErrorText(int number);

// The number of the failure when NAKs asked for more restarts than the bound allows.
inline constexpr int kTooManyNaks = 25;
// The number of the failure when more blocks in a row than the bound allows got no answer.
inline constexpr int kLoaderSilent = 26;
