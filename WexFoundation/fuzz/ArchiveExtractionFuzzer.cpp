// Feeds arbitrary bytes to the archive extraction as a compressed file held
// in memory: it either gives the contents, within its limits, or refuses with
// ArchiveError.

#include "WexFoundation/LodoFoundation/Archive.hpp"
#include "WexFoundation/LodoFoundation/ArchiveError.hpp"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace LodoFoundation;
    const WexBase::Data bytes(data, data + size);
    // A small limit keeps compression bombs cheap, so the run reaches further per second.
    const Archive::ExtractionLimits limits{.maximumSize = std::uint64_t{1} << 20};
    try {
        const auto contents = Archive::extractArchive(bytes, std::nullopt, limits);
        if (contents.size() > limits.maximumSize) std::abort();
    } catch (const ArchiveError&) {
    }
    return 0;
}
