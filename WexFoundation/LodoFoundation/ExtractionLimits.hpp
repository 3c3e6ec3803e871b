#pragma once

// How much one extraction may write. Archives come from outside, and a small
// stream can expand to more than any disk or memory holds: an extraction that
// would pass a limit fails with ArchiveError (process) and leaves nothing
// behind.

#include <cstdint>

namespace LodoFoundation::Archive {

struct ExtractionLimits {
    // Bytes of output in all; for a folder the sizes its entries declare
    // count before any byte is written.
    std::uint64_t maximumSize = std::uint64_t{1} << 30;
    // Bytes written per byte of the archive read so far, once more than
    // ratioAllowance bytes are written.
    std::uint64_t maximumRatio = 1000;
    std::uint64_t ratioAllowance = std::uint64_t{1} << 20;
};

} // namespace LodoFoundation::Archive
