#pragma once

// Checks a downloaded update against its release's Ed25519 signature by the
// build's update key. The signature covers what the feed says of the release
// together with the file: a statement of its build number, version, length
// and the SHA-512 digest of the file's bytes, so a file signed for one build
// cannot be listed as another. The file is mapped, not read into memory.
//
// The statement (UTF-8, each line ending in "\n", the digest in lower-case hex):
//
//   wexlo-update 1
//   build 1300
//   version 2.8.0
//   length 48211973
//   sha512 <128 hex digits>

#include "software-update/AppcastItem.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace WexSoftwareUpdate {

struct UpdateFileVerifier {
    // The statement a release's signature covers, for an item with a file
    // and the SHA-512 digest of that file; none when the item cannot be
    // stated unambiguously (no file, a version holding a line break).
    static std::optional<std::string> signedStatement(const AppcastItem& item, std::span<const std::uint8_t> fileDigest);

    // True only when the file exists, is a regular file of the item's
    // length, and the item's signature is valid for its statement; a missing
    // or malformed key or signature is false.
    static bool verify(const std::filesystem::path& file, const AppcastItem& item,
                       std::span<const std::uint8_t> publicKey);
};

} // namespace WexSoftwareUpdate
