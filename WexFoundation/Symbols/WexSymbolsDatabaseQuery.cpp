#include "WexFoundation/Symbols/WexSymbolsDatabaseQuery.hpp"

#include "WexFoundation/Records/Hasher.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>

namespace WexFoundation {

using LodoFoundation::SoftwareVersion;

namespace {

std::uint8_t bitsOf(const std::vector<WexSymbolVariant>& variants) {
    std::uint8_t bits = 0;
    for (const auto variant : variants) bits |= variantBit(variant);
    return bits;
}

// The symbol's category ids, as a set, equal `excluded`.
bool categoriesEqual(const std::vector<std::string>& categories, const std::set<std::string>& excluded) {
    if (categories.size() < excluded.size()) return false;
    for (const auto& category : categories) {
        if (!excluded.contains(category)) return false;
    }
    // Every id is excluded; the sets are equal when every excluded id appears.
    return std::all_of(excluded.begin(), excluded.end(), [&](const std::string& id) {
        return std::find(categories.begin(), categories.end(), id) != categories.end();
    });
}

} // namespace

std::string unicodeLowercased(std::string_view text) {
    std::string lowered;
    icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())))
        .toLower(icu::Locale::getRoot())
        .toUTF8String(lowered);
    return lowered;
}

WexSymbolsDatabaseQuery WexSymbolsDatabaseQuery::make(std::optional<std::string> searchTerm,
                                                      bool includeRestrictedSymbols, bool includeUnsupportedSymbols,
                                                      const std::vector<std::string>& excludeCategories,
                                                      std::vector<std::string> includeCategories,
                                                      std::vector<WexSymbolVariant> excludeVariants,
                                                      std::vector<WexSymbolVariant> includeVariants) {
    return {
        .searchTerm = std::move(searchTerm),
        .includeRestrictedSymbols = includeRestrictedSymbols,
        .minOSVersion = includeUnsupportedSymbols ? std::nullopt : std::optional(SoftwareVersion::currentOS()),
        .excludeCategories = {excludeCategories.begin(), excludeCategories.end()},
        .includeCategories = std::move(includeCategories),
        .excludeVariants = std::move(excludeVariants),
        .includeVariants = std::move(includeVariants),
    };
}

WexSymbolsDatabaseQuery WexSymbolsDatabaseQuery::fromMinOSVersion(std::optional<SoftwareVersion> minOSVersion,
                                                                  std::vector<WexSymbolVariant> excludeVariants,
                                                                  std::vector<WexSymbolVariant> includeVariants,
                                                                  bool includeRestricted) {
    return {
        .searchTerm = std::nullopt,
        .includeRestrictedSymbols = includeRestricted,
        .minOSVersion = minOSVersion,
        .excludeCategories = {},
        .includeCategories = {},
        .excludeVariants = std::move(excludeVariants),
        .includeVariants = std::move(includeVariants),
    };
}

WexSymbolsDatabaseQuery WexSymbolsDatabaseQuery::fromStringLiteral(std::string searchTerm) {
    return {
        .searchTerm = std::move(searchTerm),
        .includeRestrictedSymbols = true,
        .minOSVersion = SoftwareVersion::currentOS(),
        .excludeCategories = {},
        .includeCategories = {},
        .excludeVariants = {},
        .includeVariants = {},
    };
}

bool WexSymbolsDatabaseQuery::matches(const WexSymbol& symbol) const { return Matcher(*this)(symbol); }

WexSymbolsDatabaseQuery::Matcher::Matcher(const WexSymbolsDatabaseQuery& query)
    : query_(query), excludeVariantBits_(bitsOf(query.excludeVariants)),
      includeVariantBits_(bitsOf(query.includeVariants)) {
    if (query.searchTerm) lowercasedTerm_ = unicodeLowercased(*query.searchTerm);
}

bool WexSymbolsDatabaseQuery::Matcher::operator()(const WexSymbol& symbol) const {
    const auto& query = query_;
    if (!query.includeRestrictedSymbols && symbol.restriction) return false;
    if (query.minOSVersion && symbol.minOSVersion() > *query.minOSVersion) return false;
    if (!query.excludeCategories.empty() && categoriesEqual(symbol.categories, query.excludeCategories)) return false;
    if (!query.includeCategories.empty() &&
        std::none_of(symbol.categories.begin(), symbol.categories.end(), [&](const std::string& id) {
            return std::find(query.includeCategories.begin(), query.includeCategories.end(), id) !=
                   query.includeCategories.end();
        })) {
        return false;
    }
    if (excludeVariantBits_ != 0 || !query.includeVariants.empty()) {
        const std::uint8_t traits = variantBits(symbol.id);
        if ((traits & excludeVariantBits_) != 0) return false;
        if (!query.includeVariants.empty() && (traits & includeVariantBits_) == 0) return false;
    }
    if (!lowercasedTerm_) return true;
    const std::string& term = *lowercasedTerm_;
    if (std::find(symbol.keywords.begin(), symbol.keywords.end(), term) != symbol.keywords.end()) return true;
    // An empty term is contained in no text.
    return !term.empty() && symbol.cleanID().find(term) != std::string::npos;
}

} // namespace WexFoundation

std::size_t std::hash<WexFoundation::WexSymbolsDatabaseQuery>::operator()(
    const WexFoundation::WexSymbolsDatabaseQuery& query) const noexcept {
    WexFoundation::Hasher hasher;
    hasher.combine(query.searchTerm, query.includeRestrictedSymbols, query.minOSVersion, query.excludeCategories,
                   query.includeCategories, query.excludeVariants, query.includeVariants);
    return hasher.finalize();
}
