/*
 * Reads printf-style format strings by its own small grammar and fills them in. readDirective()
 * parses one directive at a '%', and scan() walks a whole text with it, hands out literals and
 * directives in order and settles which argument each directive takes. placeholders() and format()
 * are both visitors over scan(), so the comparison in sameArguments() and the filled-in text agree
 * on the numbering. Malformed input raises no error: it passes through as literal text.
 */
#include "WexFoundation/Localization/FormatString.hpp"

#include <fmt/format.h>

#include <cmath>
#include <map>
#include <optional>
#include <set>

namespace WexFoundation {

namespace {

// One directive read at a '%'. The grammar is the one the translation check
// of tools/localized_strings.py reads; keep the two alike.
struct Directive {
    std::size_t length = 0;  // characters from the '%' on
    bool percentSign = false;
    // Empty when the directive carries no "n$"; scan() then gives it the next argument in order.
    std::optional<int> position;
    FormatString::Kind kind = FormatString::Kind::object;
    int precision = 6;
};

// Compares characters directly because the bytes of UTF-8 text may be negative as char, which
// std::isdigit does not accept.
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads up to `most` digits at `at`; nothing when there is no digit.
std::optional<int> readNumber(std::string_view text, std::size_t& at, std::size_t most) {
    // The limit keeps `value` within int: the callers ask for 3 and 2 digits, so at most 999 and
    // 99. Further digits stay unread at `at`.
    const std::size_t begin = at;
    int value = 0;
    while (at < text.size() && at - begin < most && isDigit(text[at])) {
        value = value * 10 + (text[at] - '0');
        ++at;
    }
    if (at == begin) return std::nullopt;
    return value;
}

std::optional<Directive> readDirective(std::string_view text, std::size_t percent) {
    std::size_t at = percent + 1;
    if (at >= text.size()) return std::nullopt;
    Directive directive;
    if (text[at] == '%') {
        directive.percentSign = true;
        directive.length = 2;
        return directive;
    }
    // A position cannot start with 0, so it is at least 1. `after` is a trial cursor: without a
    // '$' behind the digits `at` stays on the first one, which the switch below refuses, so "%5d"
    // is no directive.
    if (isDigit(text[at]) && text[at] != '0') {
        std::size_t after = at;
        const auto number = readNumber(text, after, 3);
        if (after < text.size() && text[after] == '$') {
            directive.position = number;
            at = after + 1;
        }
    }
    if (at >= text.size()) return std::nullopt;
    // Needs a digit and then 'f', so "%.f" and "%.2d" are refused. For "%.2f" `at` ends on the
    // 'f', 3 past the '%', and the length is 4.
    if (text[at] == '.') {
        ++at;
        const auto precision = readNumber(text, at, 2);
        if (!precision || at >= text.size() || text[at] != 'f') return std::nullopt;
        directive.kind = FormatString::Kind::floating;
        directive.precision = *precision;
        directive.length = at + 1 - percent;
        return directive;
    }
    // Longer modifiers stand before their own prefixes: with "h" first, "%hhd" would stop at the
    // second 'h' and be refused. The modifier is skipped without effect, since the argument
    // carries its own type.
    for (const std::string_view modifier : {"hh", "h", "ll", "l", "q", "z", "j", "t"}) {
        if (text.substr(at).starts_with(modifier)) {
            at += modifier.size();
            if (at >= text.size() || std::string_view("diu").find(text[at]) == std::string_view::npos) {
                return std::nullopt;
            }
            break;
        }
    }
    switch (text[at]) {
    case '@': directive.kind = FormatString::Kind::object; break;
    case 'd':
    case 'i':
    case 'u': directive.kind = FormatString::Kind::integer; break;
    case 'f': directive.kind = FormatString::Kind::floating; break;
    default: return std::nullopt;
    }
    directive.length = at + 1 - percent;
    return directive;
}

// Calls `visit(directive, argument, at)` for each directive, and
// `literal(text)` for the text between them.
template <class Visit, class Literal>
void scan(std::string_view text, Visit visit, Literal literal) {
    // Counts only directives without a position, so "%2$@ %@" takes argument 2 and then argument
    // 1.
    int sequential = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t percent = text.find('%', at);
        if (percent == std::string_view::npos) {
            literal(text.substr(at));
            return;
        }
        const auto directive = readDirective(text, percent);
        // When no directive starts here, the literal includes the '%' itself and reading resumes
        // right behind it. "0 %" thus comes out whole, as one literal of 3 characters.
        literal(text.substr(at, percent - at + (directive ? 0 : 1)));
        if (!directive) {
            at = percent + 1;
            continue;
        }
        const int argument = directive->percentSign ? 0 : directive->position.value_or(sequential + 1);
        if (!directive->percentSign && !directive->position) ++sequential;
        visit(*directive, argument, text.substr(percent, directive->length));
        at = percent + directive->length;
    }
}

// The type held by the argument decides first and the directive second, so a mismatched pair still
// gives readable text.
std::string written(const FormatArgument::Value& value, const Directive& directive) {
    return std::visit(
        [&](const auto& argument) -> std::string {
            using Type = std::decay_t<decltype(argument)>;
            if constexpr (std::is_same_v<Type, std::string>) {
                return argument;
            } else if constexpr (std::is_same_v<Type, double>) {
                if (directive.kind == FormatString::Kind::floating) {
                    return fmt::format("{:.{}f}", argument, directive.precision);
                }
                // Truncates first because "{:.0f}" alone would round: 2.9 becomes "2", not "3".
                // Staying in double avoids overflowing an integer type; infinities and NaN go to
                // the general form below.
                if (directive.kind == FormatString::Kind::integer && std::isfinite(argument)) {
                    return fmt::format("{:.0f}", std::trunc(argument));
                }
                return fmt::format("{}", argument);
            } else {
                // Both integer types come here. 3 under "%.1f" gives "3.0", and -1 under "%u"
                // stays "-1".
                if (directive.kind == FormatString::Kind::floating) {
                    return fmt::format("{:.{}f}", static_cast<double>(argument), directive.precision);
                }
                return fmt::format("{}", argument);
            }
        },
        value);
}

} // namespace

std::vector<FormatString::Placeholder> FormatString::placeholders(std::string_view text) {
    std::vector<Placeholder> found;
    scan(
        text,
        [&](const Directive& directive, int argument, std::string_view) {
            if (!directive.percentSign) found.push_back({argument, directive.kind});
        },
        [](std::string_view) {});
    return found;
}

bool FormatString::sameArguments(std::string_view text, std::string_view other) {
    const auto arguments = [](std::string_view format) {
        // Sets of kinds per number make order and repetition irrelevant: "%1$@ %1$@" equals
        // "%1$@". Precision is not compared, so "%.0f" matches "%.1f".
        std::map<int, std::set<Kind>> byNumber;
        for (const auto& placeholder : placeholders(format)) byNumber[placeholder.argument].insert(placeholder.kind);
        return byNumber;
    };
    return arguments(text) == arguments(other);
}

std::string FormatString::format(std::string_view text, std::span<const FormatArgument> arguments) {
    std::string result;
    result.reserve(text.size());
    scan(
        text,
        [&](const Directive& directive, int argument, std::string_view asWritten) {
            if (directive.percentSign) {
                result += '%';
            } else if (argument >= 1 && static_cast<std::size_t>(argument) <= arguments.size()) {
                result += written(arguments[static_cast<std::size_t>(argument) - 1].value(), directive);
            } else {
                result += asWritten;
            }
        },
        [&](std::string_view literal) { result += literal; });
    return result;
}

} // namespace WexFoundation
