#pragma once

// Fills the printf-style format strings of the localized texts, which may come
// from a translation catalogue: they never reach printf.
//
// Directives: "%@" any argument as text, "%d" ("%i", "%u", with an optional
// hh/h/ll/l/q/z/j/t) an integer, "%f" or "%.Nf" (N up to 99) a number with N
// decimals (6 without), "%%" a percent sign. "%n$" before the conversion takes
// argument n (1-based); directives without it take the arguments in order.
// Guarantees:
//   - no argument is read that was not passed: a directive whose argument is
//     missing is written out as it stands; extra arguments are ignored;
//   - argument text is copied as it is, never read as a format;
//   - a '%' that starts no directive (as in "0%") is written as it stands;
//   - an argument of another kind than its directive is written in its own
//     natural form (a text as it is, an integer in decimal).
//
//   FormatString::format("%1$@ requires macOS %2$@", "Headset", "15.0");
//   FormatString::format("Delay: %.0fs", 3.0);  // "Delay: 3s"

#include <array>
#include <concepts>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace WexFoundation {

// One argument of a format string: a text, an integer or a floating-point number.
class FormatArgument {
public:
    using Value = std::variant<std::string, std::int64_t, std::uint64_t, double>;

    FormatArgument(std::string text) : value_(std::move(text)) {}
    FormatArgument(std::string_view text) : value_(std::string(text)) {}
    FormatArgument(const char* text) : value_(std::string(text)) {}
    template <std::signed_integral Integer>
    FormatArgument(Integer integer) : value_(static_cast<std::int64_t>(integer)) {}
    template <std::unsigned_integral Integer>
        requires(!std::same_as<Integer, bool>)
    FormatArgument(Integer integer) : value_(static_cast<std::uint64_t>(integer)) {}
    template <std::floating_point Floating>
    FormatArgument(Floating number) : value_(static_cast<double>(number)) {}

    const Value& value() const { return value_; }

private:
    Value value_;
};

struct FormatString {
    enum class Kind { object, integer, floating };

    // One directive of a format string and the argument it consumes.
    struct Placeholder {
        int argument = 0;  // 1-based
        Kind kind = Kind::object;
        bool operator==(const Placeholder&) const = default;
    };

    // The directives of `text` in the order they appear ("%%" is none).
    static std::vector<Placeholder> placeholders(std::string_view text);

    // Whether both texts consume the same argument numbers, each with the same
    // kind: a translation may reorder its arguments but not change them.
    static bool sameArguments(std::string_view text, std::string_view other);

    static std::string format(std::string_view text, std::span<const FormatArgument> arguments);

    template <class... Arguments>
    static std::string format(std::string_view text, const Arguments&... arguments) {
        const std::array<FormatArgument, sizeof...(Arguments)> list{FormatArgument(arguments)...};
        return format(text, std::span<const FormatArgument>(list));
    }
};

} // namespace WexFoundation
