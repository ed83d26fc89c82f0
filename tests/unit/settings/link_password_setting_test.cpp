/*
 * Checks, row by row, that the link password read from the environment replaces the default "WQJX"
 * only with exactly four bytes that are all printable ASCII, blank to tilde; unset, empty,
 * shorter, longer, tab-bearing or multibyte values keep the default.
 */
#include <gtest/gtest.h>

#include "installer/settings/settings.h"

namespace {

TEST(LinkPasswordSetting, OnlyFourPrintableAsciiCharactersReplaceTheDefault) {
    struct Row {
        const char* name;
        std::optional<std::string> variable;
        std::string password;
    };
    const Row rows[] = {
        {"not set", std::nullopt, "WQJX"},
        {"four characters", "Z9!k", "Z9!k"},
        {"blank and tilde are printable", " a~b", " a~b"},
        {"empty", "", "WQJX"},
        {"three", "abc", "WQJX"},
        {"five", "abcde", "WQJX"},
        {"control character", "ab\tc", "WQJX"},
        {"two Cyrillic letters (four bytes)", "жё", "WQJX"},
    };
    for (const Row& row : rows) {
        const Settings s =
            Settings::fromEnvironment([&](const std::string& name) -> std::optional<std::string> {
                // Only the password variable is answered; every other lookup reads as unset.
                return name == "VELMORA_LINK_PASSWORD" ? row.variable : std::nullopt;
            });
        EXPECT_EQ(s.linkPassword, row.password) << row.name;
    }
}

}  // namespace
