#pragma once

#include <string>

namespace bridge {

// The first IPv4 address of a network adapter that is up, loopback adapters last; "127.0.0.1"
// when there is none. Read from the adapter list only: nothing is sent on the network.
std::string localNetworkAddress();

}  // namespace bridge
