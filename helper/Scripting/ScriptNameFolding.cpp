/*
 * Folds names for comparison with ICU. One case-folded, decomposed text yields both forms of a
 * name: kept whole it is the exact-match form, and with its non-spacing marks dropped it is the
 * search form. Trimming converts to UTF-16 in the same way and steps by code point.
 */
#include "helper/Scripting/ScriptNameFolding.hpp"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace WexloHelper {

namespace {

icu::UnicodeString unicode(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

// NFD of the case-folded text; the text unchanged when ICU has no NFD data.
icu::UnicodeString decomposedFolded(std::string_view text) {
    auto folded = unicode(text).foldCase();
    UErrorCode status = U_ZERO_ERROR;
    const auto* nfd = icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status) || !nfd) return folded;
    auto decomposed = nfd->normalize(folded, status);
    return U_SUCCESS(status) ? decomposed : folded;
}

} // namespace

std::string foldedForSearch(std::string_view text) { return foldedName(text).searchFolded; }

FoldedName foldedName(std::string_view text) {
    const auto decomposed = decomposedFolded(text);
    FoldedName folded;
    decomposed.toUTF8String(folded.caseFolded);
    icu::UnicodeString bare;
    for (int32_t offset = 0; offset < decomposed.length();) {
        const UChar32 c = decomposed.char32At(offset);
        // "É" folds to "é" and decomposes to "e" plus U+0301; the mark is skipped here, so the
        // search form gets "e" while caseFolded keeps both.
        if (u_charType(c) != U_NON_SPACING_MARK) bare.append(c);
        // A code point beyond U+FFFF takes two units; stepping by 1 would read and append it
        // twice.
        offset += U16_LENGTH(c);
    }
    bare.toUTF8String(folded.searchFolded);
    return folded;
}

std::string trimmingWhitespace(std::string_view text) {
    const auto whole = unicode(text);
    int32_t start = 0;
    // Text that is all white space moves start up to end, so the second loop never runs and the
    // result is empty.
    int32_t end = whole.length();
    while (start < end && u_isUWhiteSpace(whole.char32At(start))) start = whole.moveIndex32(start, 1);
    while (end > start && u_isUWhiteSpace(whole.char32At(whole.moveIndex32(end, -1)))) end = whole.moveIndex32(end, -1);
    std::string result;
    whole.tempSubStringBetween(start, end).toUTF8String(result);
    return result;
}

} // namespace WexloHelper
