/*
 * Implements the registry fake around one State that FakeRegistry and every key it hands out hold
 * by shared_ptr, guarded by State's mutex. Each key path is normalized to a lower-case string with
 * an hklm or hkcu prefix and maps to a Node holding that key's values; opening a key wraps the
 * same Node in a FakeKey, so values written through one handle or by the set-up methods show
 * through all others. deleteTree erases map entries and flags their Nodes deleted, which is how
 * open handles learn of it. Refusals sit in maps keyed by normalized path and are checked before
 * the real work.
 */
#include "tests/fakes/fake_registry.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "tests/fakes/ascii_lower.h"

namespace fakes {

using platform::RegAccess;
using platform::RegRoot;
using platform::RegValue;
using platform::Result;
using platform::Status;

namespace {

// Leading and trailing backslashes are dropped, the rest lowered and prefixed with the root:
// (CurrentUser, "\Software\App\") becomes "hkcu\software\app". Every root other than LocalMachine
// maps to hkcu. Interior doubled backslashes are kept, so such a path names a different key.
std::string normalize(RegRoot root, const std::string& path) {
    std::string p = path;
    while (!p.empty() && p.front() == '\\') {
        p.erase(p.begin());
    }
    while (!p.empty() && p.back() == '\\') {
        p.pop_back();
    }
    return (root == RegRoot::LocalMachine ? "hklm\\" : "hkcu\\") + asciiLower(p);
}

bool sameName(const std::string& a, const std::string& b) {
    return asciiLower(a) == asciiLower(b);
}

}  // namespace

// One key's values in first-written order; deleted is set by deleteTree so FakeKeys still holding
// the Node refuse further use.
struct FakeRegistry::Node {
    std::vector<RegValue> values;
    bool deleted = false;
};

struct FakeRegistry::State {
    struct OpenRefusal {
        uint32_t code = 0;
        bool onlyFull = false;
    };

    mutable std::mutex mutex;
    // Every existing key by normalized path; each ancestor has its own entry, made by create().
    std::map<std::string, std::shared_ptr<Node>> keys;
    std::map<std::string, OpenRefusal> openRefusals;
    std::map<std::string, uint32_t> writeRefusals;
    std::map<std::string, uint32_t> valueReadRefusals;  // normalized path + "\n" + asciiLower(name)
    // Only writes through FakeKey land here, as the path as opened, a backslash and the value
    // name; set-up calls and deletions are not recorded.
    std::vector<std::string> writes;

    // Caller holds the mutex.
    std::shared_ptr<Node> create(RegRoot root, const std::string& path) {
        const std::string full = normalize(root, path);
        std::shared_ptr<Node> node;
        // Walks each backslash-ended prefix and makes a Node for any missing one, returning the
        // deepest: for "hkcu\a\b" it ensures "hkcu\a" and "hkcu\a\b" and keeps existing Nodes. The
        // size test skips "hkcu" (4) and the bare "hkcu\" (5), so a path that normalizes to the
        // root alone creates nothing and returns null.
        for (size_t pos = full.find('\\');; pos = full.find('\\', pos + 1)) {
            const std::string prefix = pos == std::string::npos ? full : full.substr(0, pos);
            if (prefix.size() > 5) {  // not the bare root
                auto& slot = keys[prefix];
                if (!slot) {
                    slot = std::make_shared<Node>();
                }
                node = slot;
            }
            if (pos == std::string::npos) {
                break;
            }
        }
        return node;
    }

    // Exact match only; parents play no part.
    std::shared_ptr<Node> find(RegRoot root, const std::string& path) const {
        auto it = keys.find(normalize(root, path));
        return it == keys.end() ? nullptr : it->second;
    }
};

namespace {

// A handle on one Node; it holds the State too, so it keeps working after the FakeRegistry that
// opened it is gone.
class FakeKey : public platform::RegistryKey {
public:
    FakeKey(std::shared_ptr<FakeRegistry::State> state, std::shared_ptr<FakeRegistry::Node> node,
            std::string normalized, std::string path, RegAccess access)
        : state_(std::move(state)),
          node_(std::move(node)),
          normalized_(std::move(normalized)),
          path_(std::move(path)),
          access_(access) {}

    Result<RegValue> readValue(const std::string& name) override {
        std::lock_guard lock(state_->mutex);
        // Deleted is checked first, then the per-value refusal, so a refused read fails even for a
        // name that has no value.
        if (node_->deleted) {
            return platform::failure(FakeRegistry::kKeyDeleted);
        }
        auto refusal = state_->valueReadRefusals.find(normalized_ + "\n" + asciiLower(name));
        if (refusal != state_->valueReadRefusals.end()) {
            return platform::failure(refusal->second);
        }
        for (const auto& v : node_->values) {
            if (sameName(v.name, name)) {
                return v;
            }
        }
        return platform::failure(platform::err::kFileNotFound);
    }

    Status writeString(const std::string& name, const std::string& text) override {
        return write(platform::makeStringValue(name, text));
    }

    Status writeDword(const std::string& name, uint32_t value) override {
        return write(platform::makeDwordValue(name, value));
    }

    // Passes the same checks as writes but is left out of the writes record.
    Status deleteValue(const std::string& name) override {
        std::lock_guard lock(state_->mutex);
        if (auto refused = checkWritable(); !refused.ok()) {
            return refused;
        }
        auto& values = node_->values;
        auto it = std::find_if(values.begin(), values.end(),
                               [&](const RegValue& v) { return sameName(v.name, name); });
        if (it == values.end()) {
            return platform::failure(platform::err::kFileNotFound);
        }
        values.erase(it);
        return platform::ok();
    }

    Result<std::vector<RegValue>> values() override {
        std::lock_guard lock(state_->mutex);
        if (node_->deleted) {
            return platform::failure(FakeRegistry::kKeyDeleted);
        }
        return node_->values;
    }

private:
    // Caller holds the mutex.
    Status checkWritable() const {
        if (node_->deleted) {
            return platform::failure(FakeRegistry::kKeyDeleted);
        }
        if (access_ != RegAccess::Full) {
            return platform::failure(platform::err::kAccessDenied);
        }
        auto refusal = state_->writeRefusals.find(normalized_);
        if (refusal != state_->writeRefusals.end()) {
            return platform::failure(refusal->second);
        }
        return platform::ok();
    }

    Status write(RegValue value) {
        std::lock_guard lock(state_->mutex);
        if (auto refused = checkWritable(); !refused.ok()) {
            return refused;
        }
        // Recorded only once the checks pass, with the path as the caller spelled it.
        state_->writes.push_back(path_ + "\\" + value.name);
        // A value of the same name in any letter case is replaced in place, keeping its position
        // but taking the new spelling and type.
        for (auto& v : node_->values) {
            if (sameName(v.name, value.name)) {
                v = std::move(value);
                return platform::ok();
            }
        }
        node_->values.push_back(std::move(value));
        return platform::ok();
    }

    std::shared_ptr<FakeRegistry::State> state_;
    std::shared_ptr<FakeRegistry::Node> node_;
    std::string normalized_;
    std::string path_;  // as the caller opened it, for the write record
    RegAccess access_;
};

}  // namespace

FakeRegistry::FakeRegistry() : state_(std::make_shared<State>()) {}

FakeRegistry::~FakeRegistry() = default;

Result<std::unique_ptr<platform::RegistryKey>> FakeRegistry::openKey(RegRoot root,
                                                                     const std::string& path,
                                                                     RegAccess access,
                                                                     bool create) {
    std::lock_guard lock(state_->mutex);
    const std::string normalized = normalize(root, path);
    // An open refusal applies whether or not the key exists; an onlyFull refusal lets opens with
    // any other access through.
    auto refusal = state_->openRefusals.find(normalized);
    if (refusal != state_->openRefusals.end() &&
        (!refusal->second.onlyFull || access == RegAccess::Full)) {
        return platform::failure(refusal->second.code);
    }
    // A missing key is made with its parents when create is set; otherwise the open fails.
    auto node = state_->find(root, path);
    if (!node) {
        if (!create) {
            return platform::failure(platform::err::kFileNotFound);
        }
        node = state_->create(root, path);
    }
    // The handle keeps the access it was opened with, so a read-only handle on a key just created
    // still refuses writes.
    return std::unique_ptr<platform::RegistryKey>(
        std::make_unique<FakeKey>(state_, node, normalized, path, access));
}

Status FakeRegistry::deleteTree(RegRoot root, const std::string& path) {
    std::lock_guard lock(state_->mutex);
    const std::string normalized = normalize(root, path);
    // Only a write refusal on this exact path stops the delete; open refusals do not apply.
    auto refusal = state_->writeRefusals.find(normalized);
    if (refusal != state_->writeRefusals.end()) {
        return platform::failure(refusal->second);
    }
    if (!state_->keys.count(normalized)) {
        return platform::failure(platform::err::kFileNotFound);
    }
    // The appended backslash makes "...\app" take "...\app\sub" but not "...\apps". Erased Nodes
    // are flagged, not reset, so open handles see kKeyDeleted; a later create at the same path
    // makes a fresh Node those handles never see.
    for (auto it = state_->keys.begin(); it != state_->keys.end();) {
        if (it->first == normalized || it->first.rfind(normalized + "\\", 0) == 0) {
            it->second->deleted = true;
            it = state_->keys.erase(it);
        } else {
            ++it;
        }
    }
    return platform::ok();
}

void FakeRegistry::createKey(RegRoot root, const std::string& path) {
    std::lock_guard lock(state_->mutex);
    state_->create(root, path);
}

// Set-up bypasses every refusal and the writes record, and makes the key and its parents when
// missing.
void FakeRegistry::setValue(RegRoot root, const std::string& path, RegValue value) {
    std::lock_guard lock(state_->mutex);
    auto node = state_->create(root, path);
    for (auto& v : node->values) {
        if (sameName(v.name, value.name)) {
            v = std::move(value);
            return;
        }
    }
    node->values.push_back(std::move(value));
}

void FakeRegistry::setString(RegRoot root, const std::string& path, const std::string& name,
                             const std::string& text) {
    setValue(root, path, platform::makeStringValue(name, text));
}

void FakeRegistry::setDword(RegRoot root, const std::string& path, const std::string& name,
                            uint32_t value) {
    setValue(root, path, platform::makeDwordValue(name, value));
}

void FakeRegistry::removeKey(RegRoot root, const std::string& path) {
    // Set-up: a key that is not there is removed already.
    (void)deleteTree(root, path);
}

// False after deleteTree, since the entry is erased from the map.
bool FakeRegistry::hasKey(RegRoot root, const std::string& path) const {
    std::lock_guard lock(state_->mutex);
    return state_->find(root, path) != nullptr;
}

std::optional<RegValue> FakeRegistry::value(RegRoot root, const std::string& path,
                                            const std::string& name) const {
    std::lock_guard lock(state_->mutex);
    auto node = state_->find(root, path);
    if (!node) {
        return std::nullopt;
    }
    for (const auto& v : node->values) {
        if (sameName(v.name, name)) {
            return v;
        }
    }
    return std::nullopt;
}

void FakeRegistry::refuseOpen(RegRoot root, const std::string& path, uint32_t code, bool onlyFull) {
    std::lock_guard lock(state_->mutex);
    state_->openRefusals[normalize(root, path)] = {code, onlyFull};
}

void FakeRegistry::refuseWrites(RegRoot root, const std::string& path, uint32_t code) {
    std::lock_guard lock(state_->mutex);
    state_->writeRefusals[normalize(root, path)] = code;
}

void FakeRegistry::refuseValueRead(RegRoot root, const std::string& path, const std::string& name,
                                   uint32_t code) {
    std::lock_guard lock(state_->mutex);
    state_->valueReadRefusals[normalize(root, path) + "\n" + asciiLower(name)] = code;
}

// Keys, values and the writes record are kept.
void FakeRegistry::clearRefusals() {
    std::lock_guard lock(state_->mutex);
    state_->openRefusals.clear();
    state_->writeRefusals.clear();
    state_->valueReadRefusals.clear();
}

std::vector<std::string> FakeRegistry::writes() const {
    std::lock_guard lock(state_->mutex);
    return state_->writes;
}

}  // namespace fakes
