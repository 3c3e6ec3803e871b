#pragma once

// Small symbol records for the symbols database tests. symbol() gives a
// record as a database file holds it: decoded, so its cleanID is set.

#include "WexFoundation/Coding/ValueCoding.hpp"
#include "WexFoundation/LodoFoundation/SoftwareVersion.hpp"
#include "WexFoundation/Symbols/WexSymbol.hpp"
#include "WexFoundation/Symbols/WexSymbolCategory.hpp"

#include <optional>
#include <string>
#include <vector>

namespace SymbolFixtures {

using LodoFoundation::SoftwareVersion;
using WexFoundation::WexSymbol;
using WexFoundation::WexSymbolCategory;

inline WexSymbol::Availability availability(const SoftwareVersion& macOS) {
    return {.iOS = SoftwareVersion::literal("17.0"),
            .tvOS = SoftwareVersion::literal("17.1"),
            .macOS = macOS,
            .watchOS = SoftwareVersion::literal("10.2")};
}

struct SymbolSpec {
    std::string id;
    std::vector<std::string> categories = {};
    std::vector<std::string> keywords = {};
    std::optional<std::string> restriction = std::nullopt;
    SoftwareVersion macOS = SoftwareVersion::literal("11.0");
};

inline WexSymbol madeInMemory(const SymbolSpec& spec) {
    auto keywords = spec.keywords;
    if (keywords.empty()) keywords.push_back(spec.id);
    return WexSymbol(spec.id, spec.restriction, availability(spec.macOS), spec.categories, keywords);
}

// As decoded from a file.
inline WexSymbol symbol(const SymbolSpec& spec) {
    return WexFoundation::Coding::fromValue<WexSymbol>(WexFoundation::Coding::toValue(madeInMemory(spec)));
}

inline WexSymbolCategory category(std::string id, std::vector<WexSymbol> symbols) {
    return {.id = std::move(id), .iconName = "square", .symbols = std::move(symbols)};
}

inline std::vector<std::string> ids(const std::vector<WexSymbol>& symbols) {
    std::vector<std::string> result;
    for (const auto& symbol : symbols) result.push_back(symbol.id);
    return result;
}

// A version one patch above or below the running system's.
inline SoftwareVersion runningPlus(std::int64_t patch) {
    auto version = SoftwareVersion::currentOS();
    version.patch += patch;
    return version;
}

} // namespace SymbolFixtures
