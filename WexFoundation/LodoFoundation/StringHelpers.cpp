#include "WexFoundation/LodoFoundation/StringHelpers.hpp"

#include <unicode/brkiter.h>
#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>
#include <mutex>

namespace LodoFoundation {

namespace {

icu::UnicodeString unicode(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string utf8(const icu::UnicodeString& text) {
    std::string result;
    return text.toUTF8String(result);
}

// The offsets (in UTF-16 units) where the text's characters begin, and its end.
std::vector<int32_t> characterBoundaries(const icu::UnicodeString& text) {
    std::vector<int32_t> boundaries;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> characters(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !characters) {
        // Without break data, code points stand in for characters.
        for (int32_t offset = 0; offset < text.length(); offset = text.moveIndex32(offset, 1)) boundaries.push_back(offset);
        boundaries.push_back(text.length());
        return boundaries;
    }
    characters->setText(text);
    for (int32_t offset = characters->first(); offset != icu::BreakIterator::DONE; offset = characters->next()) {
        boundaries.push_back(offset);
    }
    return boundaries;
}

std::string changingFirstCharacter(std::string_view text, bool upper) {
    const auto whole = unicode(text);
    const auto boundaries = characterBoundaries(whole);
    if (boundaries.size() < 2) return std::string(text);
    icu::UnicodeString first(whole, 0, boundaries[1]);
    upper ? first.toUpper(icu::Locale::getRoot()) : first.toLower(icu::Locale::getRoot());
    return utf8(first) + utf8(icu::UnicodeString(whole, boundaries[1]));
}

// Compares texts in the user's locale: tertiary strength tells letter case
// apart, secondary does not. ICU collators may be shared for comparing.
bool sameText(std::string_view a, std::string_view b, bool caseSensitive) {
    static const icu::Collator* collators[2] = {nullptr, nullptr};
    static std::once_flag once;
    std::call_once(once, [] {
        for (int sensitive = 0; sensitive < 2; ++sensitive) {
            UErrorCode status = U_ZERO_ERROR;
            icu::Collator* collator = icu::Collator::createInstance(icu::Locale::getDefault(), status);
            if (U_FAILURE(status)) {
                delete collator;
                continue;
            }
            collator->setStrength(sensitive ? icu::Collator::TERTIARY : icu::Collator::SECONDARY);
            collators[sensitive] = collator;
        }
    });
    const icu::Collator* collator = collators[caseSensitive ? 1 : 0];
    if (!collator) {
        if (caseSensitive) return a == b;
        return unicode(a).foldCase() == unicode(b).foldCase();
    }
    UErrorCode status = U_ZERO_ERROR;
    const auto order = collator->compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                                             icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
    return U_SUCCESS(status) && order == UCOL_EQUAL;
}

// The collator of localizedStandardCompare(), made once; none when ICU has none.
const icu::Collator* standardCollator() {
    static const icu::Collator* const collator = [] {
        // The C and POSIX locales become "en_US_POSIX", whose collation orders
        // by code point (upper case before lower case): use its language and
        // country without that variant.
        icu::Locale locale = icu::Locale::getDefault();
        if (std::string_view(locale.getVariant()) == "POSIX") locale = icu::Locale(locale.getLanguage(), locale.getCountry());
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Collator> made(icu::Collator::createInstance(locale, status));
        if (U_FAILURE(status) || !made) return static_cast<icu::Collator*>(nullptr);
        made->setStrength(icu::Collator::SECONDARY);
        made->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
        return U_SUCCESS(status) ? made.release() : nullptr;
    }();
    return collator;
}

// The name pattern: the first run of non-digits (the stem) and the run of
// digits right after it (the number, when it fits in 64 bits).
struct NameMatch {
    std::string stem;
    std::optional<std::int64_t> number;
};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::optional<NameMatch> matchName(std::string_view text) {
    const auto stemStart = std::find_if(text.begin(), text.end(), [](char c) { return !isDigit(c); });
    if (stemStart == text.end()) return std::nullopt;
    const auto stemEnd = std::find_if(stemStart, text.end(), isDigit);
    const auto numberEnd = std::find_if(stemEnd, text.end(), [](char c) { return !isDigit(c); });
    NameMatch match{std::string(stemStart, stemEnd), std::nullopt};
    if (stemEnd != numberEnd) {
        std::int64_t number = 0;
        bool fits = true;
        for (auto digit = stemEnd; digit != numberEnd && fits; ++digit) {
            fits = !__builtin_mul_overflow(number, 10, &number) && !__builtin_add_overflow(number, *digit - '0', &number);
        }
        if (fits) match.number = number;
    }
    return match;
}

std::string successor(std::int64_t number) { return std::to_string(static_cast<unsigned long long>(number) + 1); }

} // namespace

std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

std::size_t characterCount(std::string_view text) {
    // The boundaries hold the start of every character and the end.
    return characterBoundaries(unicode(text)).size() - 1;
}

std::string removingPrefix(std::string_view text, std::string_view prefix) {
    if (text.size() > prefix.size() && text.starts_with(prefix)) text.remove_prefix(prefix.size());
    return std::string(text);
}

std::string removingSuffix(std::string_view text, std::string_view suffix) {
    if (text.size() > suffix.size() && text.ends_with(suffix)) text.remove_suffix(suffix.size());
    return std::string(text);
}

std::string asciiLowercased(std::string_view text) {
    std::string result(text);
    for (auto& c : result) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return result;
}

std::string lowercasingFirstCharacter(std::string_view text) { return changingFirstCharacter(text, false); }

std::string uppercasingFirstCharacter(std::string_view text) { return changingFirstCharacter(text, true); }

std::vector<std::string> split(std::string_view text, std::ptrdiff_t every) {
    std::vector<std::string> pieces;
    if (every < 1 || text.empty()) return pieces;
    const auto whole = unicode(text);
    const auto boundaries = characterBoundaries(whole);
    const auto characters = static_cast<std::ptrdiff_t>(boundaries.size()) - 1;
    for (std::ptrdiff_t start = 0; start < characters; start += every) {
        const auto end = std::min(start + every, characters);
        pieces.push_back(utf8(icu::UnicodeString(whole, boundaries[start], boundaries[end] - boundaries[start])));
    }
    return pieces;
}

int localizedStandardCompare(std::string_view a, std::string_view b) {
    if (const auto* collator = standardCollator()) {
        UErrorCode status = U_ZERO_ERROR;
        const auto order = collator->compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                                                 icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
        if (U_SUCCESS(status)) return order;
    }
    return unicode(a).foldCase().compare(unicode(b).foldCase());
}

std::string disambiguatedSequentially(std::string_view name, const std::vector<std::string>& names, bool caseSensitive,
                                      std::optional<std::string_view> separator) {
    const auto inUse = [&](std::string_view candidate) {
        return std::any_of(names.begin(), names.end(),
                           [&](const std::string& used) { return sameText(used, candidate, caseSensitive); });
    };
    if (!inUse(name)) return std::string(name);

    const auto wanted = matchName(name);
    std::optional<std::int64_t> highest;
    if (wanted) {
        for (const auto& used : names) {
            const auto match = matchName(used);
            if (!match || !sameText(match->stem, wanted->stem, false)) continue;
            const auto number = match->number.value_or(0);
            if (!highest || number > *highest) highest = number;
        }
    }
    if (!highest) return std::string(name);

    std::string candidate;
    if (separator) {
        std::string stem = wanted->stem;
        if (stem.size() > separator->size() && stem.ends_with(*separator)) stem.resize(stem.size() - separator->size());
        candidate = stem + std::string(*separator) + successor(*highest);
    } else {
        candidate = wanted->stem + successor(*highest);
    }

    for (int replacement = 1; replacement <= 1000 && inUse(candidate); ++replacement) {
        const auto match = matchName(candidate);
        if (!match) break;
        candidate = match->number ? match->stem + successor(*match->number) : candidate + std::to_string(replacement);
    }
    return candidate;
}

} // namespace LodoFoundation
