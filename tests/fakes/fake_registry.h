#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/registry.h"

namespace fakes {

// An in-memory registry. Key paths compare without regard to letter case, as Windows does;
// values keep their type and the order in which they were first written. Keys opened for reading
// refuse writes with access denied. Opens, reads and writes can be told to fail with a code.
// Open keys see later changes; a key deleted while open answers ERROR_KEY_DELETED (1018).
class FakeRegistry : public platform::Registry {
public:
    static constexpr uint32_t kKeyDeleted = 1018;

    FakeRegistry();
    ~FakeRegistry() override;

    platform::Result<std::unique_ptr<platform::RegistryKey>> openKey(platform::RegRoot root,
                                                                     const std::string& path,
                                                                     platform::RegAccess access,
                                                                     bool create) override;
    platform::Status deleteTree(platform::RegRoot root, const std::string& path) override;

    // Set-up: creates the key (and its parents) when missing.
    void createKey(platform::RegRoot root, const std::string& path);
    void setValue(platform::RegRoot root, const std::string& path, platform::RegValue value);
    void setString(platform::RegRoot root, const std::string& path, const std::string& name,
                   const std::string& text);
    void setDword(platform::RegRoot root, const std::string& path, const std::string& name,
                  uint32_t value);
    void removeKey(platform::RegRoot root, const std::string& path);

    // Inspection.
    bool hasKey(platform::RegRoot root, const std::string& path) const;
    std::optional<platform::RegValue> value(platform::RegRoot root, const std::string& path,
                                            const std::string& name) const;

    // Failures. A refused open fails with the code for every access; refuseOpen with
    // onlyFull=true refuses only opens with full access (a user without administrator rights).
    void refuseOpen(platform::RegRoot root, const std::string& path, uint32_t code,
                    bool onlyFull = false);
    void refuseWrites(platform::RegRoot root, const std::string& path, uint32_t code);
    // readValue of this one value fails with the code; values() still lists it.
    void refuseValueRead(platform::RegRoot root, const std::string& path, const std::string& name,
                         uint32_t code);
    void clearRefusals();

    // Writes made through open keys: "path\name", in order.
    std::vector<std::string> writes() const;

    struct Node;
    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace fakes
