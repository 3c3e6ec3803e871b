#pragma once

// A search of the symbols database: a free-text term and filters on
// restriction, macOS availability, categories and variants.
// WexSymbolsDatabase::Query names the same type.
//
// A symbol matches (matches()) when it passes these tests, in order:
//  1. restriction: with includeRestrictedSymbols false, a symbol with any
//     restriction is left out;
//  2. operating system: with minOSVersion set, a symbol whose macOS
//     availability is newer is left out (an equal one stays);
//  3. excluded categories: a symbol whose set of category ids equals
//     excludeCategories exactly is left out (one that also has another
//     category, or only some of them, stays);
//  4. included categories: when not empty, a symbol needs one of them;
//  5. excluded variants: when not empty, a symbol carrying any is left out;
//  6. included variants: when not empty, a symbol needs one of them;
//  7. term: none matches; otherwise the term lower-cased (ICU, root locale)
//     must equal one keyword as stored, or be a substring of cleanID(). An
//     empty term is in no text, so it matches only an empty keyword.

#include "WexFoundation/LodoFoundation/SoftwareVersion.hpp"
#include "WexFoundation/Symbols/WexSymbol.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace WexFoundation {

struct WexSymbolsDatabaseQuery {
    std::optional<std::string> searchTerm;
    bool includeRestrictedSymbols = true;
    std::optional<LodoFoundation::SoftwareVersion> minOSVersion;
    std::set<std::string> excludeCategories;
    std::vector<std::string> includeCategories;
    std::vector<WexSymbolVariant> excludeVariants;
    std::vector<WexSymbolVariant> includeVariants;

    // minOSVersion is the running system's unless includeUnsupportedSymbols.
    static WexSymbolsDatabaseQuery make(std::optional<std::string> searchTerm, bool includeRestrictedSymbols = true,
                                        bool includeUnsupportedSymbols = false,
                                        const std::vector<std::string>& excludeCategories = {},
                                        std::vector<std::string> includeCategories = {},
                                        std::vector<WexSymbolVariant> excludeVariants = {},
                                        std::vector<WexSymbolVariant> includeVariants = {});
    // No term and no category filters.
    static WexSymbolsDatabaseQuery fromMinOSVersion(std::optional<LodoFoundation::SoftwareVersion> minOSVersion,
                                                    std::vector<WexSymbolVariant> excludeVariants = {},
                                                    std::vector<WexSymbolVariant> includeVariants = {},
                                                    bool includeRestricted = false);
    // The term alone: restricted symbols kept, symbols newer than the running
    // system left out.
    static WexSymbolsDatabaseQuery fromStringLiteral(std::string searchTerm);

    // The match test above. Searches over many symbols use a Matcher, which
    // lower-cases the term once.
    bool matches(const WexSymbol& symbol) const;

    class Matcher {
    public:
        // Keeps a reference to the query, which must outlive the matcher.
        explicit Matcher(const WexSymbolsDatabaseQuery& query);
        explicit Matcher(WexSymbolsDatabaseQuery&&) = delete;
        bool operator()(const WexSymbol& symbol) const;

    private:
        const WexSymbolsDatabaseQuery& query_;
        std::optional<std::string> lowercasedTerm_;
        std::uint8_t excludeVariantBits_ = 0;
        std::uint8_t includeVariantBits_ = 0;
    };

    friend bool operator==(const WexSymbolsDatabaseQuery&, const WexSymbolsDatabaseQuery&) = default;
};

// Unicode lower-casing of the root locale (ICU).
std::string unicodeLowercased(std::string_view text);

} // namespace WexFoundation

template <>
struct std::hash<WexFoundation::WexSymbolsDatabaseQuery> {
    std::size_t operator()(const WexFoundation::WexSymbolsDatabaseQuery& query) const noexcept;
};
