/*
 * An in-memory file system for tests that answers the way Windows does. Paths are compared through
 * keyOf, without regard to case and with either separator, and every file, folder and link is a
 * Node in one sorted map guarded by a single mutex. FakeFiles, FakeAppendFile, FakeHeldFile and
 * FakeOwnFolder share that State through a shared_ptr, so open handles keep it alive. Links with a
 * target are followed by resolve. Append and hold handles register their keys, and later writes
 * and removals check those keys for sharing violations. Set-up helpers change the state without
 * recording, while the operations under test append entries to changes.
 */
#include "tests/fakes/fake_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <utility>

#include "platform/folder_access.h"

namespace fakes {

using platform::Status;
namespace err = platform::err;

namespace {

// A set-up helper that could not arrange what the test asked for (a file in the way of a folder):
// the test is wrong, not the code under test.
void arranged(const platform::Status& status, const char* helper) {
    // This only reports a non-fatal failure; the helper carries on and the test keeps running.
    if (!status.ok()) {
        ADD_FAILURE() << helper << ": the fake could not arrange it (error " << status.code()
                      << ")";
    }
}

// One name in the tree. Folders carry no bytes. Files made by putFile or FakeOwnFolder::writeFile
// get bytes of their own, and only addHardLink makes two names share them.
struct Node {
    std::string spelling;
    bool folder = false;
    // A file's content, shared by every name of the file (hard links, addHardLink).
    std::shared_ptr<std::string> bytes;
    bool link = false;
    std::optional<std::string> access;  // the descriptor a folder was given
    std::optional<std::string> target;  // what a link made by addLink(path, target) points to
    bool userMayChange = false;         // letUserChange: someone else's, or open to them
    uint64_t id = nextId();             // identity(): a new one for every object made

    // The counter is static and shared by every FakeFiles, so ids never repeat within a test run.
    // They are not consecutive: nodes[key] = Node{...} may default-construct a Node, drawing an
    // id, before the assigned Node draws another.
    static uint64_t nextId() {
        static std::atomic<uint64_t> last{0};
        return ++last;
    }
};

// Set by refuseWrites or refuseReads: key is in keyOf form, and code is the error returned.
struct Refusal {
    std::string key;
    uint32_t code;
};

// The comparison form of a path: '/' separators, no repeats, no trailing one, lower-case ASCII.
std::string keyOf(const std::string& path) {
    // Example: "C:\\Data\\\\Sub\\" gives "c:/data/sub": backslashes become '/', the doubled one is
    // dropped and the trailing one removed. A lone "/" stays as it is because of the size > 1
    // test.
    std::string key;
    key.reserve(path.size());
    for (char c : path) {
        if (c == '\\') {
            c = '/';
        }
        if (c == '/' && !key.empty() && key.back() == '/') {
            continue;
        }
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        key += c;
    }
    if (key.size() > 1 && key.back() == '/') {
        key.pop_back();
    }
    return key;
}

bool isRoot(const std::string& key) {
    // The roots are the empty key, "/" and a bare drive such as "c:". keyOf turns "C:\\" into
    // "c:", so a drive root given with its separator tests as a root too.
    return key.empty() || key == "/" || (key.find('/') == std::string::npos && key.back() == ':');
}

// "c:/data/sub" gives "c:/data", "c:/data" gives "c:", "/a" gives "/", and a key without '/' gives
// "".
std::string parentKey(const std::string& key) {
    const size_t slash = key.rfind('/');
    if (slash == std::string::npos) {
        return "";
    }
    return slash == 0 ? "/" : key.substr(0, slash);
}

// True when key is below (or at) the refused path.
bool covers(const std::string& refused, const std::string& key) {
    if (refused.empty() || refused == key) {
        return true;
    }
    // The added '/' keeps "c:/data" from covering "c:/database". An empty refused key covers every
    // path.
    const std::string prefix = refused == "/" ? refused : refused + "/";
    return key.compare(0, prefix.size(), prefix) == 0;
}

std::string lastPart(const std::string& spelling) {
    std::string s = spelling;
    while (s.size() > 1 && (s.back() == '/' || s.back() == '\\')) {
        s.pop_back();
    }
    const size_t sep = s.find_last_of("/\\");
    return sep == std::string::npos ? s : s.substr(sep + 1);
}

}  // namespace

struct FakeFiles::State {
    mutable std::mutex mutex;
    std::map<std::string, Node> nodes;
    std::vector<Refusal> writeRefusals;
    std::vector<Refusal> readRefusals;
    std::vector<std::string> changes;
    std::set<std::string> openForAppend;
    std::multiset<std::string> held;  // by readAndHold, and folders held by an OwnFolder

    // The list is searched newest first, so the latest refusal covering the key wins; zero means
    // no refusal applies.
    static uint32_t refusal(const std::vector<Refusal>& list, const std::string& key) {
        for (auto it = list.rbegin(); it != list.rend(); ++it) {
            if (covers(it->key, key)) {
                return it->code;
            }
        }
        return 0;
    }
    uint32_t writeRefused(const std::string& key) const { return refusal(writeRefusals, key); }
    uint32_t readRefused(const std::string& key) const { return refusal(readRefusals, key); }

    const Node* find(const std::string& key) const {
        auto it = nodes.find(key);
        return it == nodes.end() ? nullptr : &it->second;
    }
    bool folderExists(const std::string& key) const {
        if (isRoot(key)) {
            return true;
        }
        const Node* node = find(key);
        return node != nullptr && node->folder;
    }

    // Creates the folder and its missing parents; a file in the way fails.
    Status makeFolders(std::string path, bool record) {
        // Trailing separators are trimmed so that neither the stored spelling nor the parent
        // computed below ends in one.
        while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) {
            path.pop_back();
        }
        const std::string key = keyOf(path);
        if (isRoot(key)) {
            return platform::ok();
        }
        if (const Node* node = find(key)) {
            // An existing folder succeeds unchanged, so repeated calls are harmless.
            return node->folder ? platform::ok() : platform::failure(err::kAlreadyExists);
        }
        // The parent's spelling is the path up to its last separator.
        const size_t sep = path.find_last_of("/\\");
        // Parents are made first through recursion, so each new folder's mkdir is recorded from
        // the top down. The sep == 0 case keeps "/" as the parent of "/x".
        Status made =
            makeFolders(sep == std::string::npos ? "" : path.substr(0, sep == 0 ? 1 : sep), record);
        if (!made) {
            return made;
        }
        nodes[key] = Node{path, true, nullptr, false, std::nullopt, std::nullopt};
        if (record) {
            changes.push_back("mkdir " + path);
        }
        return platform::ok();
    }

    Status putFile(const std::string& path, std::string_view bytes, bool record) {
        const std::string key = keyOf(path);
        if (isRoot(key)) {
            return platform::failure(err::kAccessDenied);
        }
        if (const Node* node = find(key); node != nullptr && node->folder) {
            return platform::failure(err::kAccessDenied);
        }
        if (!folderExists(parentKey(key))) {
            return platform::failure(err::kPathNotFound);
        }
        auto it = nodes.find(key);
        if (it == nodes.end()) {
            nodes[key] = Node{path,  false,        std::make_shared<std::string>(bytes),
                              false, std::nullopt, std::nullopt};
        } else {
            // An existing file's shared bytes are overwritten in place. Every hard link to it
            // therefore sees the new content, and the Node, with its id, stays the same.
            it->second.bytes->assign(bytes);
        }
        if (record) {
            changes.push_back("write " + path);
        }
        return platform::ok();
    }

    // The key with every link on the way that has a target replaced by that target, as Windows
    // follows junctions and symbolic links in a path; the last part too when followLast.
    std::string resolve(std::string key, bool followLast) const {
        // Each pass rewrites the first link with a target found from the left, then starts over,
        // so chained links resolve one after another. Example: with "c:/l" pointing to "D:\\Real",
        // "c:/l/f" becomes "d:/real/f". After 32 replacements the key reached so far is returned,
        // which ends a loop of links.
        for (int hops = 0; hops < 32; ++hops) {
            bool replaced = false;
            for (size_t end = 1; end <= key.size(); ++end) {
                // Only prefixes that end just before a '/' are tried, plus the whole key when
                // followLast is set.
                if (end < key.size() ? key[end] != '/' : !followLast) {
                    continue;
                }
                const Node* node = find(key.substr(0, end));
                if (node != nullptr && node->target) {
                    key = keyOf(*node->target) + key.substr(end);
                    replaced = true;
                    break;
                }
            }
            if (!replaced) {
                return key;
            }
        }
        return key;
    }
    // The path to use for path: itself, or the resolved key when a link on the way leads
    // elsewhere.
    std::string through(const std::string& path, bool followLast) const {
        const std::string key = keyOf(path);
        const std::string resolved = resolve(key, followLast);
        // When nothing changed, the caller's spelling is kept, which preserves its case in stored
        // spellings and recorded changes. A resolved path comes back in key form.
        return resolved == key ? path : resolved;
    }

    // A link (with a target or not) in place of one of the folders on the way to key.
    bool linkOnTheWay(const std::string& key) const {
        // Unlike resolve, this also counts links without a target (made by addLink(path)), and it
        // never looks at key itself.
        for (size_t end = 1; end < key.size(); ++end) {
            if (key[end] == '/') {
                const Node* node = find(key.substr(0, end));
                if (node != nullptr && node->link) {
                    return true;
                }
            }
        }
        return false;
    }

    // How many names the file of the node has.
    size_t namesOf(const Node& file) const {
        // Names are counted by the shared bytes pointer, so only hard links from addHardLink raise
        // the count above one.
        return static_cast<size_t>(
            std::count_if(nodes.begin(), nodes.end(), [&](const auto& entry) {
                return !entry.second.folder && entry.second.bytes == file.bytes;
            }));
    }

    // What openForAppend and readUnredirected refuse: a link in the file's place or on the way,
    // a folder, a file with more than one name.
    bool redirectable(const std::string& key) const {
        if (linkOnTheWay(key)) {
            return true;
        }
        const Node* node = find(key);
        return node != nullptr && (node->link || node->folder || namesOf(*node) > 1);
    }

    uint32_t missingCode(const std::string& key) const {
        // The answer is file not found when the parent folder exists and path not found otherwise.
        return folderExists(parentKey(key)) ? err::kFileNotFound : err::kPathNotFound;
    }

    // The file at key, or what Windows answers where there is none: not found, or a folder.
    platform::Result<const Node*> file(const std::string& key) const {
        const Node* node = find(key);
        if (node == nullptr) {
            return platform::failure(missingCode(key));
        }
        if (node->folder) {
            return platform::failure(err::kAccessDenied);
        }
        return node;
    }

    // Zero when key may be written; else the refusal set for it, or a sharing violation while
    // it is open for appending.
    uint32_t writeBlocked(const std::string& key) const {
        if (uint32_t code = writeRefused(key)) {
            return code;
        }
        return openForAppend.count(key) != 0 || held.count(key) != 0 ? err::kSharingViolation : 0;
    }

    // Whether a link lies on key's way below the folder `above` (not at key itself).
    bool belowLink(const std::string& key, const std::string& above) const {
        // The walk starts at the parent and goes up to, but not including, `above` or a root.
        // Passing "" as above checks every folder up to the root.
        for (std::string at = parentKey(key); !isRoot(at) && at != above; at = parentKey(at)) {
            if (const Node* node = find(at); node != nullptr && node->link) {
                return true;
            }
        }
        return false;
    }

    // A held file or folder at key or below it.
    bool holdsBelow(const std::string& key) const {
        // covers treats a key as covering itself, so a hold on key itself counts too.
        return std::any_of(held.begin(), held.end(),
                           [&](const std::string& heldKey) { return covers(key, heldKey); });
    }
};

namespace {

class FakeAppendFile : public platform::AppendFile {
public:
    FakeAppendFile(std::shared_ptr<FakeFiles::State> state, std::string path)
        : state_(std::move(state)), path_(std::move(path)), key_(keyOf(path_)) {}
    // Closing the handle frees the key. openForAppend is a set, and writeBlocked refuses a second
    // open of the same key while one is live.
    ~FakeAppendFile() override {
        std::lock_guard lock(state_->mutex);
        state_->openForAppend.erase(key_);
    }

    Status write(std::string_view bytes) override {
        std::lock_guard lock(state_->mutex);
        // Refusals are checked on every write, so a refuseWrites made after opening still makes
        // later writes fail.
        if (uint32_t code = state_->writeRefused(key_)) {
            return platform::failure(code);
        }
        auto it = state_->nodes.find(key_);
        if (it == state_->nodes.end()) {
            // Deleted behind the open handle: Windows keeps writing into the unlinked file; the
            // fake brings it back, which is what a later read would see on POSIX too.
            Status put = state_->putFile(path_, bytes, false);
            if (!put) {
                return put;
            }
        } else {
            // Appending goes into the shared bytes, so other names of the file see it too.
            it->second.bytes->append(bytes);
        }
        // Every write is recorded, including one that recreates a removed file.
        state_->changes.push_back("append " + path_);
        return platform::ok();
    }

private:
    std::shared_ptr<FakeFiles::State> state_;
    std::string path_;
    std::string key_;
};

class FakeHeldFile : public platform::HeldFile {
public:
    // bytes is a copy taken when the hold starts, so later writes to the file do not change it.
    FakeHeldFile(std::shared_ptr<FakeFiles::State> state, std::string key, std::string bytes)
        : state_(std::move(state)), key_(std::move(key)), bytes_(std::move(bytes)) {}
    ~FakeHeldFile() override {
        std::lock_guard lock(state_->mutex);
        // held is a multiset and only one instance is erased, so when the same key is held twice
        // the other hold stays in force.
        state_->held.erase(state_->held.find(key_));
    }
    const std::string& bytes() const override { return bytes_; }

private:
    std::shared_ptr<FakeFiles::State> state_;
    std::string key_;
    std::string bytes_;
};

// A folder held as itself while it lives, as readAndHold holds a file (a held folder, and what
// lies above it, is not removed). What it makes is made in the folder held, by name, whatever
// lies there: a link or a file in the way is removed as itself and never followed.
class FakeOwnFolder : public platform::OwnFolder {
public:
    // The state's mutex is held by the caller. place is where the folder lies (the path as given,
    // or the key it resolves to through links on the way), path the path it was opened by.
    FakeOwnFolder(std::shared_ptr<FakeFiles::State> state, std::string path, std::string place)
        : state_(std::move(state)),
          path_(std::move(path)),
          place_(std::move(place)),
          key_(keyOf(place_)) {
        // The caller already holds the mutex, so held is changed here without locking; the
        // non-recursive mutex must not be locked again.
        state_->held.insert(key_);
    }
    ~FakeOwnFolder() override {
        std::lock_guard lock(state_->mutex);
        state_->held.erase(state_->held.find(key_));
    }

    const std::string& path() const override { return path_; }

    platform::Result<std::unique_ptr<platform::OwnFolder>> folder(
        const std::string& name) override {
        std::lock_guard lock(state_->mutex);
        if (!platform::isOwnFolderEntryName(name)) {
            return platform::failure(err::kInvalidName);
        }
        const std::string child = platform::joinPath(place_, name);
        const Node* node = state_->find(keyOf(child));
        // A real folder already there is reused untouched. Anything else in the name's place
        // (nothing, a link or a file) is cleared and replaced by a new, recorded folder.
        if (node == nullptr || node->link || !node->folder) {
            if (Status cleared = clear(child); !cleared) {
                return cleared;
            }
            state_->nodes[keyOf(child)] =
                Node{child, true, nullptr, false, std::nullopt, std::nullopt};
            state_->changes.push_back("mkdir " + child);
        }
        // The child's path extends the path this folder was opened by, while its place extends
        // place_. Links followed above the first folder are therefore not followed again.
        return std::unique_ptr<platform::OwnFolder>(
            std::make_unique<FakeOwnFolder>(state_, platform::joinPath(path_, name), child));
    }

    Status writeFile(const std::string& name, std::string_view bytes) override {
        std::lock_guard lock(state_->mutex);
        if (!platform::isOwnFolderEntryName(name)) {
            return platform::failure(err::kInvalidName);
        }
        const std::string child = platform::joinPath(place_, name);
        const Node* node = state_->find(keyOf(child));
        // A real folder refuses the write, but a link showing as a folder is removed by clear and
        // replaced by the file.
        if (node != nullptr && node->folder && !node->link) {
            return platform::failure(err::kAccessDenied);
        }
        if (Status cleared = clear(child); !cleared) {
            return cleared;
        }
        // A new Node with fresh bytes takes the name. Other hard links to the old file keep their
        // old content, unlike with putFile, and the name gets a new identity.
        state_->nodes[keyOf(child)] = Node{
            child, false, std::make_shared<std::string>(bytes), false, std::nullopt, std::nullopt};
        state_->changes.push_back("write " + child);
        return platform::ok();
    }

private:
    // Removes what bears the path as itself: a link (and whatever set-up put below a link that
    // leads nowhere), or one name of a file, its other names (hard links) keeping the bytes.
    Status clear(const std::string& path) {
        const std::string key = keyOf(path);
        // Refusals, append handles and holds on the name itself are checked first, even when
        // nothing lies there.
        if (uint32_t code = state_->writeBlocked(key)) {
            return platform::failure(code);
        }
        if (state_->find(key) == nullptr) {
            return platform::ok();
        }
        // A hold on the name or on anything below it blocks removal, including a folder held by
        // another OwnFolder.
        if (state_->holdsBelow(key)) {
            return platform::failure(err::kSharingViolation);
        }
        for (auto it = state_->nodes.begin(); it != state_->nodes.end();) {
            // covers includes key itself, so this erases the name and every node beneath it.
            it = covers(key, it->first) ? state_->nodes.erase(it) : std::next(it);
        }
        state_->changes.push_back("remove " + path);
        return platform::ok();
    }

    std::shared_ptr<FakeFiles::State> state_;
    std::string path_;
    std::string place_;
    std::string key_;
};

}  // namespace

FakeFiles::FakeFiles() : state_(std::make_shared<State>()) {}
FakeFiles::~FakeFiles() = default;

bool FakeFiles::exists(const std::string& path) {
    std::lock_guard lock(state_->mutex);
    // The last part is not followed, so a link exists even when its target does not.
    const std::string key = state_->resolve(keyOf(path), false);
    return isRoot(key) || state_->find(key) != nullptr;
}

bool FakeFiles::isDirectory(const std::string& path) {
    std::lock_guard lock(state_->mutex);
    return state_->folderExists(state_->resolve(keyOf(path), false));
}

bool FakeFiles::isLink(const std::string& path) {
    std::lock_guard lock(state_->mutex);
    const Node* node = state_->find(state_->resolve(keyOf(path), false));
    return node != nullptr && node->link;
}

Status FakeFiles::createProtectedFolder(const std::string& path) {
    std::lock_guard lock(state_->mutex);
    const std::string key = keyOf(path);
    if (uint32_t code = state_->writeRefused(key)) {
        return platform::failure(code);
    }
    // Anything already at the key fails, an ordinary folder included.
    if (isRoot(key) || state_->find(key) != nullptr) {
        return platform::failure(err::kAlreadyExists);
    }
    std::string spelling = path;
    while (spelling.size() > 1 && (spelling.back() == '/' || spelling.back() == '\\')) {
        spelling.pop_back();
    }
    const size_t sep = spelling.find_last_of("/\\");
    if (sep != std::string::npos) {
        // Missing parents are made and recorded as mkdir before the protected folder's own entry.
        // Refusals are checked for the folder's own key only.
        Status parent = state_->makeFolders(spelling.substr(0, sep == 0 ? 1 : sep), true);
        if (!parent) {
            return parent;
        }
    }
    state_->nodes[key] =
        Node{spelling, true, nullptr, false, platform::kProtectedFolderSddl, std::nullopt};
    state_->changes.push_back("protected mkdir " + spelling);
    return platform::ok();
}

Status FakeFiles::protectFolder(const std::string& path) {
    std::lock_guard lock(state_->mutex);
    const std::string key = keyOf(path);
    auto it = state_->nodes.find(key);
    if (it == state_->nodes.end()) {
        return platform::failure(state_->missingCode(key));
    }
    if (it->second.link) {
        return platform::failure(err::kAccessDenied);
    }
    if (!it->second.folder) {
        return platform::failure(err::kDirectory);
    }
    if (uint32_t code = state_->writeRefused(key)) {
        return platform::failure(code);
    }
    it->second.access = platform::kProtectedFolderSddl;
    bool linkInside = false;
    // The descriptor is set before this walk, and the walk goes on past any link it meets. So the
    // folder and all other nodes below it are changed, and the change recorded, even when access
    // denied is returned at the end.
    for (auto& [nodeKey, node] : state_->nodes) {
        if (nodeKey == key || !covers(key, nodeKey)) {
            continue;
        }
        // A link is left as it is; what lies below one is the link target's, not the folder's.
        // So is a file with another name: its access is that file's everywhere.
        if (node.link || (!node.folder && state_->namesOf(node) > 1)) {
            linkInside = true;
        } else if (!state_->belowLink(nodeKey, key)) {
            // Nodes below a link inside the folder belong to the link's target and keep their
            // userMayChange.
            node.userMayChange = false;
        }
    }
    it->second.userMayChange = false;
    state_->changes.push_back("protect " + path);
    return linkInside ? platform::failure(err::kAccessDenied) : platform::ok();
}

platform::Result<bool> FakeFiles::onlyAdministratorsCanChange(const std::string& path) {
    std::lock_guard lock(state_->mutex);
    const std::string key = keyOf(path);
    const Node* node = state_->find(key);
    if (node == nullptr) {
        return platform::failure(state_->missingCode(key));
    }
    // belowLink with "" checks every folder up to the root, so a link anywhere on the way gives
    // false. The path itself is not resolved through links.
    if (node->link || node->userMayChange || state_->belowLink(key, "")) {
        return false;
    }
    // The walk goes from the node itself up to the root and answers true at the first folder with
    // a descriptor from createProtectedFolder or protectFolder.
    for (std::string at = key; !isRoot(at); at = parentKey(at)) {
        if (const Node* folder = state_->find(at); folder != nullptr && folder->access) {
            return true;
        }
    }
    return false;
}

Status FakeFiles::createDirectories(const std::string& path) {
    std::lock_guard lock(state_->mutex);
    // Links are followed all the way, the last part included, and refusals are checked where the
    // folders will actually be made.
    const std::string place = state_->through(path, true);
    if (uint32_t code = state_->writeRefused(keyOf(place))) {
        return platform::failure(code);
    }
    return state_->makeFolders(place, true);
}

Status FakeFiles::removeTree(const std::string& path) {
    std::lock_guard lock(state_->mutex);
    const std::string key = state_->resolve(keyOf(path), false);
    const Node* node = state_->find(key);
    if (node == nullptr) {
        return platform::failure(state_->missingCode(key));
    }
    if (uint32_t code = state_->writeRefused(key)) {
        return platform::failure(code);
    }
    if (node->link) {
        // The link goes, never what it points to.
        state_->nodes.erase(key);
        state_->changes.push_back("remove " + path);
        return platform::ok();
    }
    // A file here gives the directory error; removeFile handles files.
    if (!node->folder) {
        return platform::failure(err::kDirectory);
    }
    // A hold on the folder or on anything inside it blocks the whole removal, so nothing is
    // erased.
    if (state_->holdsBelow(key)) {
        return platform::failure(err::kSharingViolation);
    }
    for (auto it = state_->nodes.begin(); it != state_->nodes.end();) {
        if (it->first == key || covers(key, it->first)) {
            it = state_->nodes.erase(it);
        } else {
            ++it;
        }
    }
    state_->changes.push_back("remove " + path);
    return platform::ok();
}

Status FakeFiles::removeFile(const std::string& path) {
    std::lock_guard lock(state_->mutex);
    // The last part is not followed, so removing a link to a file removes only the link.
    const std::string key = state_->resolve(keyOf(path), false);
    if (auto file = state_->file(key); !file) {
        return file.status();
    }
    if (uint32_t code = state_->writeRefused(key)) {
        return platform::failure(code);
    }
    // Only holds block removal. A file open for appending can be removed, and the handle's next
    // write brings it back.
    if (state_->held.count(key) != 0) {
        return platform::failure(err::kSharingViolation);
    }
    state_->nodes.erase(key);
    state_->changes.push_back("remove " + path);
    return platform::ok();
}

platform::Result<std::string> FakeFiles::readFile(const std::string& path) {
    std::lock_guard lock(state_->mutex);
    // Links are followed including the last part, so a link to a file reads the target's bytes.
    const std::string key = state_->resolve(keyOf(path), true);
    if (uint32_t code = state_->readRefused(key)) {
        return platform::failure(code);
    }
    auto file = state_->file(key);
    if (!file) {
        return file.status();
    }
    return *(*file)->bytes;
}

Status FakeFiles::writeFile(const std::string& path, std::string_view bytes) {
    std::lock_guard lock(state_->mutex);
    // through makes the write land at a link's target. When nothing resolves, the caller's
    // spelling is kept for a new file and for the record.
    const std::string place = state_->through(path, true);
    const std::string key = keyOf(place);
    if (uint32_t code = state_->writeBlocked(key)) {
        return platform::failure(code);
    }
    return state_->putFile(place, bytes, true);
}

Status FakeFiles::copyFile(const std::string& from, const std::string& to) {
    // Each call takes the lock on its own. The copy therefore gets readFile's refusals and link
    // following, then writeFile's checks at the destination.
    platform::Result<std::string> bytes = readFile(from);
    if (!bytes) {
        return bytes.status();
    }
    return writeFile(to, *bytes);
}

Status FakeFiles::replaceFile(const std::string& from, const std::string& to) {
    std::lock_guard lock(state_->mutex);
    const std::string fromKey = keyOf(from);
    const std::string toKey = keyOf(to);
    auto source = state_->file(fromKey);
    if (!source) {
        return source.status();
    }
    // Both names must be free of refusals, append handles and holds before anything changes.
    for (const std::string& key : {fromKey, toKey}) {
        if (uint32_t code = state_->writeBlocked(key)) {
            return platform::failure(code);
        }
    }
    if (fromKey == toKey) {
        return platform::ok();
    }
    const std::string bytes = *(*source)->bytes;
    // The target's existing bytes are overwritten in place, so other names of the target change
    // too. putFile records nothing here, so the move shows as a single replace entry. Neither name
    // is resolved through links.
    Status put = state_->putFile(to, bytes, false);
    if (!put) {
        return put;
    }
    state_->nodes.erase(fromKey);
    state_->changes.push_back("replace " + to + " by " + from);
    return platform::ok();
}

platform::Result<std::string> FakeFiles::readFilePrefix(const std::string& path, size_t maxBytes) {
    platform::Result<std::string> whole = readFile(path);
    if (!whole) {
        return whole;
    }
    // A maxBytes of zero gives an empty string, and a limit larger than the file returns it whole.
    whole->resize(std::min(whole->size(), maxBytes));
    return whole;
}

platform::Result<std::unique_ptr<platform::HeldFile>> FakeFiles::readAndHold(
    const std::string& path) {
    std::lock_guard lock(state_->mutex);
    const std::string key = state_->resolve(keyOf(path), true);
    if (uint32_t code = state_->readRefused(key)) {
        return platform::failure(code);
    }
    auto file = state_->file(key);
    if (!file) {
        return file.status();
    }
    // Only an append handle blocks a hold. Other holds do not, since held counts each one, and
    // write refusals are not checked here.
    if (state_->openForAppend.count(key) != 0) {
        return platform::failure(err::kSharingViolation);
    }
    state_->held.insert(key);
    return std::unique_ptr<platform::HeldFile>(
        std::make_unique<FakeHeldFile>(state_, key, *(*file)->bytes));
}

platform::Result<std::unique_ptr<platform::AppendFile>> FakeFiles::openForAppend(
    const std::string& path) {
    std::lock_guard lock(state_->mutex);
    const std::string key = keyOf(path);
    // Neither the path nor its last part is resolved through links. A link anywhere on it, a
    // folder or a hard-linked file is refused with access denied before any other check.
    if (state_->redirectable(key)) {
        return platform::failure(err::kAccessDenied);
    }
    if (uint32_t code = state_->writeBlocked(key)) {
        return platform::failure(code);
    }
    if (state_->find(key) == nullptr) {
        // A missing file is created empty without a record. Its parent folder must already exist,
        // or this returns path not found.
        Status created = state_->putFile(path, {}, false);
        if (!created) {
            return created;
        }
    } else if (state_->find(key)->folder) {
        return platform::failure(err::kAccessDenied);
    }
    state_->openForAppend.insert(key);
    return std::unique_ptr<platform::AppendFile>(std::make_unique<FakeAppendFile>(state_, path));
}

platform::Result<std::string> FakeFiles::readUnredirected(const std::string& path) {
    std::lock_guard lock(state_->mutex);
    const std::string key = keyOf(path);
    if (uint32_t code = state_->readRefused(key)) {
        return platform::failure(code);
    }
    if (state_->redirectable(key)) {
        return platform::failure(err::kAccessDenied);
    }
    auto file = state_->file(key);
    if (!file) {
        return file.status();
    }
    return *(*file)->bytes;
}

platform::Result<std::vector<platform::DirEntry>> FakeFiles::list(const std::string& path) {
    std::lock_guard lock(state_->mutex);
    const std::string key = state_->resolve(keyOf(path), true);
    if (!state_->folderExists(key)) {
        const Node* node = state_->find(key);
        // An existing non-folder gives the directory error; nothing there gives path not found.
        return platform::failure(node != nullptr ? err::kDirectory : err::kPathNotFound);
    }
    std::vector<platform::DirEntry> entries;
    for (const auto& [childKey, node] : state_->nodes) {
        // The childKey != key test matters for the root "/", whose parentKey is "/" itself.
        // Entries come in key order, sorted by lower-cased path, each named by the last part of
        // its stored spelling.
        if (childKey != key && parentKey(childKey) == key) {
            entries.push_back({lastPart(node.spelling), node.folder});
        }
    }
    return entries;
}

platform::Result<std::unique_ptr<platform::OwnFolder>> FakeFiles::openOwnFolder(
    const std::string& path) {
    std::lock_guard lock(state_->mutex);
    // The folders above it as the path names them, links among them followed; the folder itself
    // never through a link.
    const std::string place = state_->through(path, false);
    const std::string key = keyOf(place);
    // An existing link or file in the folder's place fails, so a hold is never taken through a
    // link at the last part.
    if (const Node* node = state_->find(key)) {
        if (node->link) {
            return platform::failure(err::kAccessDenied);
        }
        if (!node->folder) {
            return platform::failure(err::kDirectory);
        }
    } else if (!isRoot(key)) {
        // A missing folder is made with its parents and recorded, after a refusal check on its own
        // key. A root needs no making.
        if (uint32_t code = state_->writeRefused(key)) {
            return platform::failure(code);
        }
        if (Status made = state_->makeFolders(place, true); !made) {
            return made;
        }
    }
    // The mutex is still locked here, as FakeOwnFolder's constructor requires.
    return std::unique_ptr<platform::OwnFolder>(
        std::make_unique<FakeOwnFolder>(state_, path, place));
}

void FakeFiles::addFile(const std::string& path, std::string bytes) {
    std::lock_guard lock(state_->mutex);
    // Set-up follows links as writeFile does, but it makes missing parents and records nothing. A
    // failure becomes a test failure through arranged.
    const std::string place = state_->through(path, true);
    const size_t sep = place.find_last_of("/\\");
    if (sep != std::string::npos) {
        arranged(state_->makeFolders(place.substr(0, sep == 0 ? 1 : sep), false), "addFile");
    }
    arranged(state_->putFile(place, bytes, false), "addFile");
}

void FakeFiles::addFolder(const std::string& path) {
    std::lock_guard lock(state_->mutex);
    arranged(state_->makeFolders(state_->through(path, true), false), "addFolder");
}

void FakeFiles::addLink(const std::string& path, const std::string& target) {
    std::lock_guard lock(state_->mutex);
    // The target is resolved only to decide how the link shows. The stored target is the spelling
    // as given and is resolved again on each use.
    const std::string targetKey = state_->resolve(keyOf(target), true);
    const Node* pointed = state_->find(targetKey);
    // A link to a folder (or to nothing) shows as a folder, as a junction does; one to a file
    // as a file, as a file's symbolic link does.
    const bool folder = pointed == nullptr || pointed->folder;
    const size_t sep = path.find_last_of("/\\");
    if (sep != std::string::npos) {
        arranged(state_->makeFolders(path.substr(0, sep == 0 ? 1 : sep), false), "addLink");
    }
    // Whatever was at the key is replaced, while nodes already below it stay in the map. Nothing
    // is recorded.
    state_->nodes[keyOf(path)] = Node{path, folder, nullptr, true, std::nullopt, target};
}

void FakeFiles::addHardLink(const std::string& path, const std::string& existingFile) {
    std::lock_guard lock(state_->mutex);
    const Node* file = state_->find(state_->resolve(keyOf(existingFile), true));
    if (file == nullptr || file->folder) {
        ADD_FAILURE() << "addHardLink: no file " << existingFile;
        return;
    }
    // Sharing the pointer makes both names one file: writes through either change both, and
    // namesOf counts two.
    const std::shared_ptr<std::string> bytes = file->bytes;
    const size_t sep = path.find_last_of("/\\");
    if (sep != std::string::npos) {
        arranged(state_->makeFolders(path.substr(0, sep == 0 ? 1 : sep), false), "addHardLink");
    }
    state_->nodes[keyOf(path)] = Node{path, false, bytes, false, std::nullopt, std::nullopt};
}

void FakeFiles::addLink(const std::string& path) {
    std::lock_guard lock(state_->mutex);
    // A file already there (no folder is made over it) becomes the link itself.
    (void)state_->makeFolders(path, false);
    auto it = state_->nodes.find(keyOf(path));
    if (it != state_->nodes.end()) {
        it->second.link = true;
    }
}

platform::Result<std::string> FakeFiles::identity(const std::string& path) {
    std::lock_guard lock(state_->mutex);
    // The path is not resolved through links, and a link itself has no identity here.
    const std::string key = keyOf(path);
    const Node* node = state_->find(key);
    if (node == nullptr) {
        return platform::failure(state_->missingCode(key));
    }
    if (node->link) {
        return platform::failure(err::kAccessDenied);
    }
    // The id changes only when a new Node is made for the name, as FakeOwnFolder::writeFile does.
    // It stays the same when putFile rewrites an existing file.
    return "fake-" + std::to_string(node->id);
}

void FakeFiles::letUserChange(const std::string& path) {
    std::lock_guard lock(state_->mutex);
    // A missing path is ignored.
    auto it = state_->nodes.find(keyOf(path));
    if (it != state_->nodes.end()) {
        it->second.userMayChange = true;
    }
}

std::optional<std::string> FakeFiles::access(const std::string& path) const {
    std::lock_guard lock(state_->mutex);
    const Node* node = state_->find(keyOf(path));
    // Only folders report a descriptor; files and missing paths give nullopt.
    if (node == nullptr || !node->folder) {
        return std::nullopt;
    }
    return node->access;
}

std::optional<std::string> FakeFiles::content(const std::string& path) const {
    std::lock_guard lock(state_->mutex);
    // Links are followed including the last part, as in readFile, but refusals are ignored.
    const Node* node = state_->find(state_->resolve(keyOf(path), true));
    if (node == nullptr || node->folder) {
        return std::nullopt;
    }
    return *node->bytes;
}

std::vector<std::string> FakeFiles::filePaths() const {
    std::lock_guard lock(state_->mutex);
    std::vector<std::string> paths;
    // Spellings come in key order. A link is listed as a file or a folder according to how it
    // showed when it was added.
    for (const auto& [key, node] : state_->nodes) {
        if (!node.folder) {
            paths.push_back(node.spelling);
        }
    }
    return paths;
}

std::vector<std::string> FakeFiles::folderPaths() const {
    std::lock_guard lock(state_->mutex);
    std::vector<std::string> paths;
    for (const auto& [key, node] : state_->nodes) {
        if (node.folder) {
            paths.push_back(node.spelling);
        }
    }
    return paths;
}

std::vector<std::string> FakeFiles::changes() const {
    std::lock_guard lock(state_->mutex);
    return state_->changes;
}

void FakeFiles::refuseWrites(const std::string& path, uint32_t code) {
    std::lock_guard lock(state_->mutex);
    // The refusal is appended rather than replacing an old one, so a later refusal over the same
    // path takes precedence, since the list is checked newest first.
    state_->writeRefusals.push_back({keyOf(path), code});
}

void FakeFiles::refuseReads(const std::string& path, uint32_t code) {
    std::lock_guard lock(state_->mutex);
    state_->readRefusals.push_back({keyOf(path), code});
}

void FakeFiles::clearRefusals() {
    std::lock_guard lock(state_->mutex);
    state_->writeRefusals.clear();
    state_->readRefusals.clear();
}

}  // namespace fakes
