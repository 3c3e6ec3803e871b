#pragma once

// A loaded symbols database: the file's container with the lists and indexes
// derived from it at load. Immutable once loaded, so any number of threads
// may read and search it at once.
//
// A file is the container (WexSymbolsDatabaseContainer) encoded in one of the
// formats and then compressed (pages of 128 bytes) or left as it is with
// `none`; it carries no marker of either, so whoever loads it names both.
//
//   const auto database = WexSymbolsDatabase::load(path, Format::bplist, WexSymbolsCompressionAlgorithm::lzfse);
//   for (const auto& symbol : database->searchSymbols(Query::fromStringLiteral("heart"))) ...
//
// Loading refuses a file over kMaximumFileSize and decoded bytes over
// kMaximumDecodedSize before it holds them. Writing replaces the destination
// atomically: on any failure the destination is left as it was.

#include "WexFoundation/Symbols/WexSymbolCategory.hpp"
#include "WexFoundation/Symbols/WexSymbolsCompressionAlgorithm.hpp"
#include "WexFoundation/Symbols/WexSymbolsDatabaseContainer.hpp"
#include "WexFoundation/Symbols/WexSymbolsDatabaseFormat.hpp"
#include "WexFoundation/Symbols/WexSymbolsDatabaseQuery.hpp"
#include "WexBase/Data.hpp"

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace WexFoundation {

class WexSymbolsDatabase {
public:
    using Format = WexSymbolsDatabaseFormat;
    using Container = WexSymbolsDatabaseContainer;
    using Query = WexSymbolsDatabaseQuery;

    static constexpr std::size_t kMaximumFileSize = 64 * 1024 * 1024;
    static constexpr std::size_t kMaximumDecodedSize = 256 * 1024 * 1024;
    static constexpr std::int64_t kPageSize = 128;

    // Throws the read error (WexBase::Error), CompressionError for bytes that
    // are not a stream of the algorithm, ValueFormatError or DecodingError for
    // bytes that are not a container in the format.
    static std::shared_ptr<const WexSymbolsDatabase> load(const std::filesystem::path& path, Format format,
                                                          WexSymbolsCompressionAlgorithm compression);
    struct Written {
        WexBase::Data data;            // the encoded container
        WexBase::Data compressedData;  // the bytes written (data itself with `none`)
    };
    // A container of version 1 with `categories`, encoded, compressed and
    // written. Throws the encoding, compression or write error.
    static Written write(const std::vector<WexSymbolCategory>& categories, const std::filesystem::path& path,
                         Format format, WexSymbolsCompressionAlgorithm compression);

    // WexSymbolsDatabase.default: the built-in "SFSymbols.lzfse" (bplist,
    // lzfse) of the foundation framework's resources, loaded once on first
    // use; a missing or unreadable resource stops the process with
    // "Error loading built-in symbols database: " and the reason.
    static const WexSymbolsDatabase& defaultDatabase();

    const Container& container() const { return container_; }
    const std::vector<WexSymbolCategory>& categories() const { return container_.categories; }
    // The symbols of the first category whose id is "all" (none without one).
    const std::vector<WexSymbol>& allSymbols() const { return allSymbols_; }
    // Of allSymbols(), those available on the running system at load.
    const std::vector<WexSymbol>& availableSymbols() const { return availableSymbols_; }
    // Of allSymbols(), those without restriction.
    const std::vector<WexSymbol>& unrestrictedSymbols() const { return unrestrictedSymbols_; }

    // By exact id; of two equal ids the later wins.
    const WexSymbol* symbol(std::string_view id) const;
    const WexSymbolCategory* category(std::string_view id) const;

    // allSymbols() that match, in order.
    std::vector<WexSymbol> searchSymbols(const Query& query) const;
    // `categories` (the database's own when none) without those whose id is
    // in query.excludeCategories, each with its matching symbols; groups
    // without a match stay, empty.
    std::vector<WexSymbolCategory> searchGroupedSymbols(const std::optional<std::vector<WexSymbolCategory>>& categories,
                                                        const Query& query) const;
    // Every given category, none dropped, each with its matching symbols.
    static std::vector<WexSymbolCategory> filterSymbols(const std::vector<WexSymbolCategory>& categories,
                                                        const Query& query);
    static bool symbolMatchesQuery(const WexSymbol& symbol, const Query& query) { return query.matches(symbol); }

    WexSymbolsDatabase(const WexSymbolsDatabase&) = delete;
    WexSymbolsDatabase& operator=(const WexSymbolsDatabase&) = delete;

private:
    struct Loaded {
        explicit Loaded() = default;
    };

public:
    // Made by load() only; the indexes point into the container.
    WexSymbolsDatabase(Loaded, Container container);

private:
    Container container_;
    std::vector<WexSymbol> allSymbols_;
    std::vector<WexSymbol> availableSymbols_;
    std::vector<WexSymbol> unrestrictedSymbols_;
    std::unordered_map<std::string, const WexSymbol*> allSymbolsByID_;
    std::unordered_map<std::string, const WexSymbolCategory*> allCategoriesByID_;
};

} // namespace WexFoundation
