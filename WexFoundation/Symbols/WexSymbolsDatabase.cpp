#include "WexFoundation/Symbols/WexSymbolsDatabase.hpp"

#include "WexBase/Error.hpp"
#include "WexFoundation/Coding/ValueCoding.hpp"
#include "WexFoundation/LodoFoundation/SoftwareVersion.hpp"
#include "WexFoundation/Localization/Bundle.hpp"
#include "WexFoundation/Symbols/DataCompression.hpp"
#include "WexFoundation/Symbols/SymbolsFiles.hpp"

#include <cstdio>
#include <cstdlib>

namespace WexFoundation {

namespace {

bool isJSON(WexSymbolsDatabaseFormat format) {
    return format == WexSymbolsDatabaseFormat::json || format == WexSymbolsDatabaseFormat::prettyJSON;
}

WexBase::Data encoded(const WexSymbolsDatabaseContainer& container, WexSymbolsDatabaseFormat format) {
    using Layout = WexBase::JSONWriteOptions::Layout;
    switch (format) {
    case WexSymbolsDatabaseFormat::json:
    case WexSymbolsDatabaseFormat::prettyJSON: {
        // The platform encoder's own output: "\/" and whole reals without fraction.
        const auto options = WexBase::JSONWriteOptions::foundationEncoder(
            format == WexSymbolsDatabaseFormat::json ? Layout::compact : Layout::pretty);
        const std::string text = Coding::toJSON(container, options);
        return WexBase::Data(text.begin(), text.end());
    }
    case WexSymbolsDatabaseFormat::plist:
        return Coding::toPropertyList(container, WexBase::PropertyListFormat::xml);
    case WexSymbolsDatabaseFormat::bplist:
        return Coding::toPropertyList(container, WexBase::PropertyListFormat::binary);
    }
    throw WexBase::Error("Unknown symbols database format.");
}

// The category with only the symbols that match.
WexSymbolCategory filtered(const WexSymbolCategory& category, const WexSymbolsDatabaseQuery::Matcher& matches) {
    WexSymbolCategory result{.id = category.id, .iconName = category.iconName, .symbols = {}};
    for (const auto& symbol : category.symbols) {
        if (matches(symbol)) result.symbols.push_back(symbol);
    }
    return result;
}

} // namespace

WexSymbolsDatabase::WexSymbolsDatabase(Loaded, Container container) : container_(std::move(container)) {
    const auto& categories = container_.categories;
    for (const auto& category : categories) {
        if (category.id == "all") {
            allSymbols_ = category.symbols;
            break;
        }
    }
    allCategoriesByID_.reserve(categories.size());
    for (const auto& category : categories) allCategoriesByID_.insert_or_assign(category.id, &category);
    allSymbolsByID_.reserve(allSymbols_.size());
    for (const auto& symbol : allSymbols_) allSymbolsByID_.insert_or_assign(symbol.id, &symbol);
    const auto& running = LodoFoundation::SoftwareVersion::currentOS();
    for (const auto& symbol : allSymbols_) {
        if (symbol.minOSVersion() <= running) availableSymbols_.push_back(symbol);
        if (!symbol.restriction) unrestrictedSymbols_.push_back(symbol);
    }
}

std::shared_ptr<const WexSymbolsDatabase> WexSymbolsDatabase::load(const std::filesystem::path& path, Format format,
                                                                   WexSymbolsCompressionAlgorithm compression) {
    Container container;
    {
        const auto bytes =
            wf_decompressed(readFileWithLimit(path, kMaximumFileSize), compression, kPageSize, kMaximumDecodedSize);
        container = isJSON(format) ? Coding::fromJSON<Container>(bytes) : Coding::fromPropertyList<Container>(bytes);
    }
    return std::make_shared<const WexSymbolsDatabase>(Loaded{}, std::move(container));
}

WexSymbolsDatabase::Written WexSymbolsDatabase::write(const std::vector<WexSymbolCategory>& categories,
                                                      const std::filesystem::path& path, Format format,
                                                      WexSymbolsCompressionAlgorithm compression) {
    Written written;
    written.data = encoded(Container{.version = 1, .categories = categories}, format);
    written.compressedData = wf_compressed(written.data, compression, kPageSize);
    replaceFileAtomically(path, written.compressedData);
    return written;
}

const WexSymbolsDatabase& WexSymbolsDatabase::defaultDatabase() {
    static const std::shared_ptr<const WexSymbolsDatabase> database = [] {
        try {
            const auto path = Bundle::wexFoundation()->pathForResource("SFSymbols", "lzfse");
            if (!path) throw WexBase::Error("Missing SFSymbols.lzfse in WexFoundation bundle.");
            return load(*path, Format::bplist, WexSymbolsCompressionAlgorithm::lzfse);
        } catch (const std::exception& error) {
            // The built-in database is part of the build: without it the build is broken.
            std::fprintf(stderr, "Error loading built-in symbols database: %s\n", error.what());
            std::abort();
        }
    }();
    return *database;
}

const WexSymbol* WexSymbolsDatabase::symbol(std::string_view id) const {
    const auto found = allSymbolsByID_.find(std::string(id));
    return found == allSymbolsByID_.end() ? nullptr : found->second;
}

const WexSymbolCategory* WexSymbolsDatabase::category(std::string_view id) const {
    const auto found = allCategoriesByID_.find(std::string(id));
    return found == allCategoriesByID_.end() ? nullptr : found->second;
}

std::vector<WexSymbol> WexSymbolsDatabase::searchSymbols(const Query& query) const {
    const Query::Matcher matches(query);
    std::vector<WexSymbol> result;
    for (const auto& symbol : allSymbols_) {
        if (matches(symbol)) result.push_back(symbol);
    }
    return result;
}

std::vector<WexSymbolCategory> WexSymbolsDatabase::searchGroupedSymbols(
    const std::optional<std::vector<WexSymbolCategory>>& categories, const Query& query) const {
    const Query::Matcher matches(query);
    std::vector<WexSymbolCategory> result;
    for (const auto& category : categories ? *categories : container_.categories) {
        if (!query.excludeCategories.contains(category.id)) result.push_back(filtered(category, matches));
    }
    return result;
}

std::vector<WexSymbolCategory> WexSymbolsDatabase::filterSymbols(const std::vector<WexSymbolCategory>& categories,
                                                                 const Query& query) {
    const Query::Matcher matches(query);
    std::vector<WexSymbolCategory> result;
    result.reserve(categories.size());
    for (const auto& category : categories) result.push_back(filtered(category, matches));
    return result;
}

} // namespace WexFoundation
