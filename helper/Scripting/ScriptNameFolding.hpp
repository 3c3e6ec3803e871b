#pragma once

// How scripts' device names are compared (ICU): an exact name ignores letter
// case only; a partial name ignores case and diacritics ("Cafe" finds
// "Café"), with no locale.

#include <string>
#include <string_view>

namespace WexloHelper {

// The text decomposed, without its combining marks, case-folded: a folded
// name contains a folded part exactly when the name contains the part
// ignoring case and diacritics.
std::string foldedForSearch(std::string_view text);

// Both foldings of a name from one pass: equal caseFolded texts are equal
// ignoring case; searchFolded is foldedForSearch().
struct FoldedName {
    std::string caseFolded;
    std::string searchFolded;
};
FoldedName foldedName(std::string_view text);

// The text without white space and line breaks (Unicode's) at either end.
std::string trimmingWhitespace(std::string_view text);

} // namespace WexloHelper
