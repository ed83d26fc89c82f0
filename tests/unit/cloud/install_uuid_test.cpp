/*
 * Checks getInstallUuid, which keeps a per-user identifier under one current-user key and value. A
 * stored string of the right form is returned as it is. Anything else, or nothing, is replaced by
 * a GUID from the system with its braces removed, which is then stored. Each case uses its own
 * FakePlatform whose GUID queue decides what a new identifier would be. Counting the GUIDs issued
 * shows whether one was made at all. Refused registry access ends with an empty result, or with an
 * unsaved identifier when only the write is refused.
 */
#include "installer/cloud/install_uuid.h"

#include <gtest/gtest.h>

#include <functional>

#include "tests/fakes/fake_platform.h"

namespace {

using platform::RegRoot;

constexpr const char* kUuidKey = "Software\\Velmora";
constexpr const char* kGood = "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9";

// Gives nullopt when the value is absent. A non-string value maps to a marker that equals no
// identifier, so a DWORD left in place would fail the comparisons.
std::optional<std::string> stored(fakes::FakePlatform& test) {
    const auto value = test.registry.value(RegRoot::CurrentUser, kUuidKey, "uuid");
    if (!value) {
        return std::nullopt;
    }
    return value->isString() ? value->text() : "<not a string>";
}

TEST(InstallUuid, IsCreatedOnceWithoutBracesAndKeptFromRunToRun) {
    fakes::FakePlatform test;
    // A second, different GUID is queued so that a second creation would change the result; the
    // last two checks show the stored value was read back instead.
    test.system.queueGuids(
        {std::string("{") + kGood + "}", "{FFFFFFFF-0000-0000-0000-000000000000}"});
    const std::string first = getInstallUuid(test.registry, test.system);
    EXPECT_EQ(first, kGood);
    EXPECT_EQ(stored(test), first);
    EXPECT_EQ(getInstallUuid(test.registry, test.system), first);
    EXPECT_EQ(test.system.guidsIssued(), 1);
}

// What the value holds before the run (nothing, or something another program or the user wrote
// in the user's hive), and what comes of it: an identifier of the right form is kept, anything
// else is replaced by a new one.
TEST(InstallUuid, AStoredValueOfAnotherFormCountsAsAbsent) {
    // Each row's before() prepares the hive, and kept says whether that prepared value must
    // survive the call.
    const struct {
        const char* name;
        std::function<void(fakes::FakePlatform&)> before;
        bool kept;
    } rows[] = {
        {"none", [](fakes::FakePlatform&) {}, false},
        {"well formed",
         [](fakes::FakePlatform& t) {
             t.registry.setString(RegRoot::CurrentUser, kUuidKey, "uuid",
                                  "FFFFFFFF-0000-0000-0000-00000000000A");
         },
         true},
        {"empty",
         [](fakes::FakePlatform& t) {
             t.registry.setString(RegRoot::CurrentUser, kUuidKey, "uuid", "");
         },
         false},
        {"lower case",
         [](fakes::FakePlatform& t) {
             t.registry.setString(RegRoot::CurrentUser, kUuidKey, "uuid",
                                  "ffffffff-0000-0000-0000-00000000000a");
         },
         false},
        {"in braces",
         [](fakes::FakePlatform& t) {
             t.registry.setString(RegRoot::CurrentUser, kUuidKey, "uuid",
                                  "{FFFFFFFF-0000-0000-0000-00000000000A}");
         },
         false},
        {"a line added",
         [](fakes::FakePlatform& t) {
             t.registry.setString(RegRoot::CurrentUser, kUuidKey, "uuid",
                                  "FFFFFFFF-0000-0000-0000-00000000000A\r\nX");
         },
         false},
        {"groups moved",
         [](fakes::FakePlatform& t) {
             t.registry.setString(RegRoot::CurrentUser, kUuidKey, "uuid",
                                  "FFFFFFFF0-000-0000-0000-00000000000A");
         },
         false},
        {"a number",
         [](fakes::FakePlatform& t) {
             t.registry.setDword(RegRoot::CurrentUser, kUuidKey, "uuid", 1);
         },
         false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        fakes::FakePlatform test;
        test.system.queueGuids({std::string("{") + kGood + "}"});
        row.before(test);
        // Taken before the call so kept rows can compare with the exact value that was planted.
        const auto previous = stored(test);
        const std::string uuid = getInstallUuid(test.registry, test.system);
        if (row.kept) {
            // Only kept rows reach this, and the one kept row plants a string, so previous is set.
            EXPECT_EQ(uuid, *previous);
            EXPECT_EQ(test.system.guidsIssued(), 0);
        } else {
            EXPECT_EQ(uuid, kGood);
            EXPECT_EQ(test.system.guidsIssued(), 1);
        }
        // Holds in every row, including "a number": the replacement is written over the DWORD as a
        // string.
        EXPECT_EQ(stored(test), uuid);
    }
}

// GUID creation failed or gave something else: nothing is stored, so the next run tries again.
TEST(InstallUuid, NothingIsStoredUnlessAWellFormedIdentifierWasMade) {
    // Each of these is taken as a failed creation. The good GUID queued after it stands for the
    // next run, which must then create and store it.
    for (const char* made : {"", "{}", "{0A1B2C3D-4E5F-6071-8293}", "not a guid"}) {
        SCOPED_TRACE(made);
        fakes::FakePlatform test;
        test.system.queueGuids({made, std::string("{") + kGood + "}"});
        EXPECT_EQ(getInstallUuid(test.registry, test.system), "");
        EXPECT_FALSE(stored(test));
        EXPECT_EQ(getInstallUuid(test.registry, test.system), kGood);
        EXPECT_EQ(stored(test), kGood);
    }
}

// Three refusals in turn: opening the key, reading the value, and writing it.
TEST(InstallUuid, FailuresEndQuietlyWithWhatWasObtained) {
    {
        fakes::FakePlatform test;
        // When the key cannot be opened, no GUID is requested, so nothing is made that could not
        // be kept.
        test.registry.refuseOpen(RegRoot::CurrentUser, kUuidKey, platform::err::kAccessDenied);
        EXPECT_EQ(getInstallUuid(test.registry, test.system), "");
        EXPECT_EQ(test.system.guidsIssued(), 0);
    }
    {
        fakes::FakePlatform test;
        test.registry.createKey(RegRoot::CurrentUser, kUuidKey);
        // The key exists but the read is refused: this also ends before any GUID is made.
        test.registry.refuseValueRead(RegRoot::CurrentUser, kUuidKey, "uuid",
                                      platform::err::kAccessDenied);
        EXPECT_EQ(getInstallUuid(test.registry, test.system), "");
        EXPECT_EQ(test.system.guidsIssued(), 0);
    }
    {
        fakes::FakePlatform test;
        test.registry.createKey(RegRoot::CurrentUser, kUuidKey);
        // Reading works and finds nothing, so a GUID is made; the write is refused, yet the
        // identifier made is still returned.
        test.registry.refuseWrites(RegRoot::CurrentUser, kUuidKey, platform::err::kAccessDenied);
        EXPECT_EQ(getInstallUuid(test.registry, test.system),
                  "00000000-0000-0000-0000-000000000001");
        EXPECT_FALSE(stored(test));
    }
}

}  // namespace
