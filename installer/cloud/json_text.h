#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

// JSON documents the cloud services exchange. Objects keep their members in insertion order.
using Json = nlohmann::ordered_json;

// The text form of every body sent to the cloud services: compact (no blanks or line breaks),
// members in insertion order. In strings the quotation mark, the backslash and the solidus are
// written as a backslash followed by that character; backspace, tab, line feed, form feed and
// carriage return as \b \t \n \f \r; every other character below U+0020 or above U+007F as \u and
// four upper-case hexadecimal digits of its UTF-16 code units (a pair for characters beyond
// U+FFFF). The text is therefore plain ASCII. Strings are read as UTF-8; a byte that does not
// belong to a valid UTF-8 sequence is written as \uFFFD. Integers are written as their digits;
// other numbers as nlohmann writes them.
std::string jsonText(const Json& value);

// The reply body parsed as a JSON object; none when it is not JSON or not an object. Never throws.
std::optional<Json> parseJsonObject(std::string_view text);

// The text form of a member that a cloud service hands back as an identifier or code: a number
// gives its digits, a string keeps its enclosing quotation marks (jsonText of the value). None
// when the member is missing or is neither a number nor a string.
std::optional<std::string> memberText(const Json& object, const std::string& name);

// The value of a string member; none when it is missing or not a string.
std::optional<std::string> stringMember(const Json& object, const std::string& name);
