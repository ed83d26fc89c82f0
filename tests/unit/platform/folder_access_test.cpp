// The descriptor of the folders that hold programs run with administrator rights, read as Windows
// reads a descriptor string. Wine keeps no access lists to check it against, so what it promises
// (who may change what is inside, what is inherited) is checked here on the string itself.
#include "platform/folder_access.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct Ace {
    std::string type;
    std::string flags;
    uint32_t rights = 0;
    std::string sid;
};

struct Dacl {
    std::string flags;
    std::vector<Ace> aces;
};

// The access-mask abbreviations of SDDL that a folder descriptor may use, as Windows maps them.
std::optional<uint32_t> rightsOf(const std::string& text) {
    if (text.rfind("0x", 0) == 0) {
        return static_cast<uint32_t>(std::stoul(text.substr(2), nullptr, 16));
    }
    struct Name {
        const char* name;
        uint32_t mask;
    };
    static const Name kNames[] = {
        {"FA", 0x1F01FF},   {"FR", 0x120089},   {"FW", 0x120116},   {"FX", 0x1200A0},
        {"GA", 0x10000000}, {"GR", 0x80000000}, {"GW", 0x40000000}, {"GX", 0x20000000},
    };
    for (const Name& n : kNames) {
        if (text == n.name) {
            return n.mask;
        }
    }
    return std::nullopt;
}

// "D:<flags>(type;flags;rights;;;sid)..." and nothing else: no owner, group or system list.
std::optional<Dacl> parseDacl(std::string_view sddl) {
    if (sddl.substr(0, 2) != "D:") {
        return std::nullopt;
    }
    sddl.remove_prefix(2);
    Dacl dacl;
    const size_t open = sddl.find('(');
    dacl.flags = std::string(sddl.substr(0, open));
    sddl.remove_prefix(open == std::string_view::npos ? sddl.size() : open);
    while (!sddl.empty()) {
        const size_t close = sddl.find(')');
        if (sddl.front() != '(' || close == std::string_view::npos) {
            return std::nullopt;
        }
        std::vector<std::string> fields(1);
        for (char c : sddl.substr(1, close - 1)) {
            if (c == ';') {
                fields.emplace_back();
            } else {
                fields.back() += c;
            }
        }
        const auto rights = fields.size() == 6 ? rightsOf(fields[2]) : std::nullopt;
        if (!rights || !fields[3].empty() || !fields[4].empty()) {
            return std::nullopt;
        }
        dacl.aces.push_back({fields[0], fields[1], *rights, fields[5]});
        sddl.remove_prefix(close + 1);
    }
    return dacl;
}

// Every right that changes a file or folder, its name, its access or its owner, or lets one
// delete what is inside (the generic ones included).
constexpr uint32_t kChangingRights = 0x0002 /* FILE_WRITE_DATA, FILE_ADD_FILE */ |
                                     0x0004 /* FILE_APPEND_DATA, FILE_ADD_SUBDIRECTORY */ |
                                     0x0010 /* FILE_WRITE_EA */ | 0x0040 /* FILE_DELETE_CHILD */ |
                                     0x0100 /* FILE_WRITE_ATTRIBUTES */ | 0x10000 /* DELETE */ |
                                     0x40000 /* WRITE_DAC */ | 0x80000 /* WRITE_OWNER */ |
                                     0x40000000 /* GENERIC_WRITE */ | 0x10000000 /* GENERIC_ALL */;

TEST(ProtectedFolderDescriptor, OnlySystemAndAdministratorsMayChangeWhatIsInside) {
    const auto dacl = parseDacl(platform::kProtectedFolderSddl);
    ASSERT_TRUE(dacl) << platform::kProtectedFolderSddl;
    // "P" alone: protected, so none of the parent's entries are taken in; "AI" or "AR" would
    // let them in again.
    EXPECT_EQ(dacl->flags, "P");

    bool system = false;
    bool administrators = false;
    bool users = false;
    for (const Ace& ace : dacl->aces) {
        const std::string row = ace.type + ";" + ace.flags + ";" + ace.sid;
        EXPECT_EQ(ace.type, "A") << row << ": allow entries only";
        // Object and container inherit, without "IO" (inherit only) or "NP" (this level only):
        // the folder has the entry and so does everything made in it later.
        EXPECT_EQ(ace.flags, "OICI") << row;
        if (ace.sid == "SY" || ace.sid == "BA") {
            EXPECT_EQ(ace.rights, 0x1F01FFu) << row << ": full control";
            (ace.sid == "SY" ? system : administrators) = true;
            continue;
        }
        EXPECT_EQ(ace.rights & kChangingRights, 0u) << row << ": may change what is inside";
        if (ace.sid == "BU") {
            // FILE_GENERIC_READ | FILE_GENERIC_EXECUTE: list, read and run.
            EXPECT_EQ(ace.rights, 0x120089u | 0x1200A0u) << row;
            users = true;
        }
    }
    EXPECT_TRUE(system && administrators && users) << platform::kProtectedFolderSddl;
}

// The reader above, on descriptors that must fail the check, so that the test cannot pass by
// reading too little.
TEST(ProtectedFolderDescriptor, TheReaderSeesWhatWouldOpenTheFolder) {
    struct Row {
        const char* sddl;
        const char* flags;
        uint32_t usersRights;
    };
    const Row rows[] = {
        {"D:(A;OICI;FA;;;SY)(A;OICI;0x1301bf;;;BU)", "", 0x1301BF},
        {"D:PAI(A;OICI;FA;;;BA)(A;OICI;FW;;;BU)", "PAI", 0x120116},
    };
    for (const Row& row : rows) {
        const auto dacl = parseDacl(row.sddl);
        ASSERT_TRUE(dacl) << row.sddl;
        EXPECT_EQ(dacl->flags, row.flags) << row.sddl;
        ASSERT_EQ(dacl->aces.size(), 2u) << row.sddl;
        EXPECT_EQ(dacl->aces[1].rights, row.usersRights) << row.sddl;
        EXPECT_NE(dacl->aces[1].rights & kChangingRights, 0u) << row.sddl;
    }
    EXPECT_FALSE(parseDacl("O:BAD:P(A;OICI;FA;;;SY)"));
    EXPECT_FALSE(parseDacl("D:P(A;OICI;FA;;;SY"));
}

}  // namespace
