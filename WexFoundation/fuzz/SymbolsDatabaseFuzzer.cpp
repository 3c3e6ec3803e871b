// Loads arbitrary bytes as a symbols database file: the first byte names the
// format and the compression, the rest is the file. Every refusal must be one
// of the load's stated errors.

#include "WexBase/ValueFormatError.hpp"
#include "WexFoundation/Coding/DecodingError.hpp"
#include "WexFoundation/Symbols/WexSymbolsDatabase.hpp"
#include "platform/compression/Compression.hpp"
#include "platform/posix/CurrentProcess.hpp"


#include <cstdio>
#include <filesystem>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace WexFoundation;
    if (size == 0) return 0;
    static const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("symbols_fuzz_" + std::to_string(platform::posix::currentProcessID()));
    const auto formats = allCases<WexSymbolsDatabaseFormat>();
    const auto compressions = allCases<WexSymbolsCompressionAlgorithm>();
    const auto format = formats[data[0] % formats.size()];
    const auto compression = compressions[(data[0] / formats.size()) % compressions.size()];
    if (std::FILE* file = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data + 1, 1, size - 1, file);
        std::fclose(file);
    }
    try {
        const auto database = WexSymbolsDatabase::load(path, format, compression);
        (void)database->searchSymbols(WexSymbolsDatabase::Query::fromStringLiteral("a"));
    } catch (const platform::compression::CompressionError&) {
    } catch (const Coding::DecodingError&) {
    } catch (const WexBase::ValueFormatError&) {
    }
    return 0;
}
