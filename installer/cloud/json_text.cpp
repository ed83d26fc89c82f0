/*
 * Writes nlohmann ordered JSON as compact, ASCII-only text by walking the value recursively.
 * Strings are decoded from UTF-8 one code point at a time, and each code point is either escaped
 * or copied. Numbers, booleans and null use nlohmann's own dump. Replies are parsed without
 * exceptions, and typed members can be read out of the resulting objects.
 */
#include "installer/cloud/json_text.h"

#include <cstdint>

namespace {

constexpr char kHex[] = "0123456789ABCDEF";
constexpr uint32_t kReplacement = 0xFFFD;

void appendUnit(std::string& out, uint32_t unit) {
    out += "\\u";
    out += kHex[(unit >> 12) & 0xF];
    out += kHex[(unit >> 8) & 0xF];
    out += kHex[(unit >> 4) & 0xF];
    out += kHex[unit & 0xF];
}

void appendCodePoint(std::string& out, uint32_t cp) {
    switch (cp) {
        case '"':
            out += "\\\"";
            return;
        case '\\':
            out += "\\\\";
            return;
        case '/':
            out += "\\/";
            return;
        case '\b':
            out += "\\b";
            return;
        case '\t':
            out += "\\t";
            return;
        case '\n':
            out += "\\n";
            return;
        case '\f':
            out += "\\f";
            return;
        case '\r':
            out += "\\r";
            return;
        default:
            break;
    }
    if (cp >= 0x20 && cp <= 0x7F) {
        out += static_cast<char>(cp);
    } else if (cp > 0xFFFF) {
        const uint32_t v = cp - 0x10000;
        appendUnit(out, 0xD800 + (v >> 10));
        appendUnit(out, 0xDC00 + (v & 0x3FF));
    } else {
        appendUnit(out, cp);
    }
}

// Decodes one UTF-8 sequence at text[i]; advances i past it. Invalid sequences (stray
// continuation bytes, overlong forms, surrogates, values above U+10FFFF, truncation) give
// U+FFFD and consume one byte.
uint32_t nextCodePoint(const std::string& text, size_t& i) {
    const auto byte = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
    const uint8_t lead = byte(i);
    if (lead < 0x80) {
        ++i;
        return lead;
    }
    size_t length = 0;
    uint32_t cp = 0;
    uint32_t minimum = 0;
    // The lead byte fixes the length and keeps its payload bits. minimum rejects overlong forms:
    // C0 80 decodes to 0, which is below 0x80.
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        cp = lead & 0x1F;
        minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        cp = lead & 0x0F;
        minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        cp = lead & 0x07;
        minimum = 0x10000;
    } else {
        ++i;
        return kReplacement;
    }
    // The length is checked before any continuation byte is read, so byte() never indexes past the
    // end.
    if (i + length > text.size()) {
        ++i;
        return kReplacement;
    }
    for (size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            // Only the lead byte is consumed, so the byte that broke the sequence is decoded
            // afresh: E2 41 gives U+FFFD and then 'A'.
            ++i;
            return kReplacement;
        }
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    // F4 90 80 80 decodes to 0x110000 and is rejected; ED A0 80 is a surrogate and is rejected
    // too.
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return kReplacement;
    }
    i += length;
    return cp;
}

void appendString(std::string& out, const std::string& text) {
    out += '"';
    // nextCodePoint advances i by at least one byte on every call, so the loop always ends.
    for (size_t i = 0; i < text.size();) {
        appendCodePoint(out, nextCodePoint(text, i));
    }
    out += '"';
}

void append(std::string& out, const Json& value) {
    switch (value.type()) {
        case Json::value_t::object: {
            out += '{';
            bool first = true;
            // ordered_json yields members in insertion order, which is the order the hub receives
            // them in.
            for (const auto& [name, member] : value.items()) {
                if (!first) {
                    out += ',';
                }
                first = false;
                appendString(out, name);
                out += ':';
                append(out, member);
            }
            out += '}';
            return;
        }
        case Json::value_t::array: {
            out += '[';
            bool first = true;
            for (const auto& element : value) {
                if (!first) {
                    out += ',';
                }
                first = false;
                append(out, element);
            }
            out += ']';
            return;
        }
        case Json::value_t::string:
            appendString(out, value.get_ref<const std::string&>());
            return;
        // A discarded value, such as the result of a failed non-throwing parse, has no JSON form,
        // so it is written as null.
        case Json::value_t::discarded:
            out += "null";
            return;
        default:
            // Numbers, booleans and null: nlohmann's own form is already ASCII.
            out += value.dump();
            return;
    }
}

}  // namespace

std::string jsonText(const Json& value) {
    std::string out;
    append(out, value);
    return out;
}

std::optional<Json> parseJsonObject(std::string_view text) {
    // With exceptions turned off, a parse error gives a discarded value instead of throwing. Valid
    // JSON that is not an object, such as "[1]", is rejected as well.
    Json parsed = Json::parse(text.begin(), text.end(), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) {
        return std::nullopt;
    }
    return parsed;
}

std::optional<std::string> memberText(const Json& object, const std::string& name) {
    if (!object.is_object()) {
        return std::nullopt;
    }
    const auto it = object.find(name);
    // For example, {"code":1234} gives 1234 and {"code":"ab"} gives "ab" with its quotation marks.
    // Strings are escaped exactly as jsonText writes them.
    if (it == object.end() || !(it->is_number() || it->is_string())) {
        return std::nullopt;
    }
    return jsonText(*it);
}

std::optional<std::string> stringMember(const Json& object, const std::string& name) {
    if (!object.is_object()) {
        return std::nullopt;
    }
    const auto it = object.find(name);
    if (it == object.end() || !it->is_string()) {
        return std::nullopt;
    }
    // Unlike memberText, this returns the raw string value, without quotation marks or escaping.
    return it->get<std::string>();
}
