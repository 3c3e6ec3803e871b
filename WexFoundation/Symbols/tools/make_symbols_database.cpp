// Builds the built-in symbols database: imports a symbol catalogue bundle
// and writes it as a binary property list compressed with LZFSE.
//
//   make_symbols_database <catalogue bundle> <output file>

#include "WexFoundation/Symbols/WexSymbolsDatabase.hpp"
#include "WexFoundation/Symbols/WexSymbolsImporter.hpp"

#include <cstdio>
#include <exception>

int main(int argc, char** argv) {
    using namespace WexFoundation;
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <catalogue bundle> <output file>\n", argv[0]);
        return 2;
    }
    try {
        const auto result = WexSymbolsImporter(argv[1]).performImport(false);
        WexSymbolsDatabase::write(result.categories, argv[2], WexSymbolsDatabase::Format::bplist,
                                  WexSymbolsCompressionAlgorithm::lzfse);
        std::printf("%s: %lld symbols in %lld categories\n", argv[2], static_cast<long long>(result.stats.symbolCount),
                    static_cast<long long>(result.stats.categoryCount));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "make_symbols_database: %s\n", error.what());
        return 1;
    }
    return 0;
}
