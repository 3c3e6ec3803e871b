#pragma once

// Checks a downloaded update against its Ed25519 signature (of the whole
// file) by the build's update key. The file is mapped, not read into memory.

#include <cstdint>
#include <filesystem>
#include <span>

namespace WexSoftwareUpdate {

struct UpdateFileVerifier {
    // True only when the file exists, is a regular file and the signature is
    // valid for all of it; a missing or malformed key or signature is false.
    static bool verify(const std::filesystem::path& file, std::span<const std::uint8_t> publicKey,
                       std::span<const std::uint8_t> signature);
};

} // namespace WexSoftwareUpdate
