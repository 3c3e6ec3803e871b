#pragma once

// Builds the symbols database's categories from a symbol catalogue: an
// application bundle (a folder; its resources in Contents/Resources when that
// folder exists, else the folder itself) whose resources hold
// "CoreGlyphs.bundle" (a bundle the same way) with "categories.plist",
// "name_availability.plist", "symbol_categories.plist", "symbol_order.plist",
// "symbol_search.plist" and "symbol_restrictions.strings", and which holds
// "Localizable.loctable" itself.
//
//   const WexSymbolsImporter importer(bundlePath);       // throws ImportError
//   const auto result = importer.performImport(false);   // throws the first error met
//   WexSymbolsDatabase::write(result.categories, out, Format::bplist, WexSymbolsCompressionAlgorithm::lzfse);
//
// Files are read whole (each at most kMaximumFileSize bytes) as XML or binary
// property lists; the restrictions file may also be an old-style .strings
// text (StringsFile). A symbol of the order without availability is left out
// with the line "WARN: Couldn't find availability information for <name>" on
// standard error; every other failure ends the import with its own error.
// Synchronous, on the caller's thread; no state between calls.

#include "WexBase/Error.hpp"
#include "WexBase/Value.hpp"
#include "WexFoundation/Symbols/WexSymbolCategory.hpp"
#include "WexFoundation/Symbols/WexSymbolsNameAvailability.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace WexFoundation {

class WexSymbolsImporter {
public:
    using NameAvailability = WexSymbolsNameAvailability;

    static constexpr std::size_t kMaximumFileSize = 64 * 1024 * 1024;

    // The importer's own failures; its description is the message.
    class ImportError : public WexBase::Error {
    public:
        using Error::Error;
    };

    struct Stats {
        std::int64_t symbolCount = 0;
        std::int64_t categoryCount = 0;
        friend bool operator==(const Stats&, const Stats&) = default;
    };

    struct Result {
        std::vector<WexSymbolCategory> categories;
        // The localisation table with only the category-title keys in each
        // language's map; none unless asked for.
        std::optional<WexBase::Value> locTable;
        Stats stats;
    };

    // Finds the two bundles and the seven files; reads none of them.
    explicit WexSymbolsImporter(const std::filesystem::path& bundlePath);

    Result performImport(bool includeLocTable) const;

    const std::filesystem::path& inputBundle() const { return inputBundle_; }
    const std::filesystem::path& coreGlyphsBundle() const { return coreGlyphsBundle_; }

private:
    WexBase::Value loadLocTable() const;

    std::filesystem::path inputBundle_;
    std::filesystem::path coreGlyphsBundle_;
    std::filesystem::path categoriesPlist_;
    std::filesystem::path availabilityPlist_;
    std::filesystem::path symbolCategoriesPlist_;
    std::filesystem::path symbolOrderPlist_;
    std::filesystem::path symbolSearchPlist_;
    std::filesystem::path symbolRestrictionsStrings_;
    std::filesystem::path locTable_;
};

} // namespace WexFoundation
