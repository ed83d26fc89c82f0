#pragma once

#include <string>
#include <vector>

// The search for free addresses of the local IPv4 network that the bridge install records
// (TNetManager). Runs on the install task's worker thread.
class FreeAddressSearch {
public:
    virtual ~FreeAddressSearch() = default;
    // Fills list with `wanted` consecutive free addresses, highest first, and answers true; when
    // there is no such run, false, with the fallback addresses appended after what was found.
    virtual bool findFreeAddresses(std::vector<std::string>& list, int wanted) = 0;
};
