#pragma once

#include <functional>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace emulator {

// An option that takes the argument after it as its value.
struct ValueOption {
    ValueOption(std::function<bool(const std::string& value)> apply, std::string refusal = {})
        : apply(std::move(apply)), refusal(std::move(refusal)) {}

    // Takes the value over; false when it refuses it.
    std::function<bool(const std::string& value)> apply;
    // The error message when apply refuses a value.
    std::string refusal;
};

// The options one parser knows.
struct OptionTable {
    // Options without a value: each sets its flag to true (never null).
    std::map<std::string, bool*> flags;
    std::map<std::string, ValueOption> values;
};

// Takes out of args every argument that starts with prefix (an empty prefix takes them all),
// together with the argument after it where the option takes a value, and leaves the others in
// their order. On the first bad one returns false with a message in error ("unknown option X",
// "X needs a value" or the option's refusal) and leaves args as they were.
bool takeOptions(std::vector<std::string>& args, const std::string& prefix,
                 const OptionTable& table, std::string& error);

// A value option that keeps the text as it is in target.
ValueOption storeText(std::string& target);

// A whole text as an integer in C notation (57600, 0x05, 017); false on anything else.
bool parseInteger(const std::string& text, long long& value);

// The same within [low, high], stored in value only when it fits.
template <class T>
bool parseInteger(const std::string& text, long long low, long long high, T& value) {
    static_assert(std::numeric_limits<T>::is_integer);
    long long number = 0;
    if (!parseInteger(text, number) || number < low || number > high) {
        return false;
    }
    value = static_cast<T>(number);
    return true;
}

// The parts of text between separators, empty ones included: "a::b" has three parts and an
// empty text one.
std::vector<std::string> splitText(const std::string& text, char separator);

}  // namespace emulator
