/*
 * Rebuilds the text a release signature covers from the feed item and the file's own digest, then
 * checks the signature over that text. The cheap tests of sizes, file type and length come first,
 * so only a file that passes them is mapped and hashed. A std::exception thrown on the way, such
 * as by a failed open, comes out as false.
 */
#include "software-update/UpdateFileVerifier.hpp"

#include "platform/crypto/Crypto.hpp"
#include "platform/crypto/Ed25519.hpp"
#include "platform/posix/FileDescriptor.hpp"
#include "platform/posix/MappedFile.hpp"

#include "WexBase/Hex.hpp"

#include <fcntl.h>

namespace WexSoftwareUpdate {

using platform::posix::MappedFile;

std::optional<std::string> UpdateFileVerifier::signedStatement(const AppcastItem& item,
                                                               std::span<const std::uint8_t> fileDigest) {
    // The version is the only free text in the statement; "2.8.0\nlength 3" would put in a second
    // length line, so it gets no statement.
    if (!item.file || item.displayVersion.find_first_of("\r\n") != std::string::npos) return std::nullopt;
    std::string statement = "wexlo-update 1\nbuild " + std::to_string(item.buildNumber) + "\nversion " +
                            item.displayVersion + "\nlength " + std::to_string(item.file->length) + "\nsha512 ";
    for (const std::uint8_t byte : fileDigest) WexBase::appendHexByte(statement, byte);
    statement += "\n";
    return statement;
}

bool UpdateFileVerifier::verify(const std::filesystem::path& path, const AppcastItem& item,
                                std::span<const std::uint8_t> publicKey) {
    if (!item.file || publicKey.size() != platform::crypto::Ed25519PrivateKey::kRawSize ||
        item.file->signature.size() != platform::crypto::Ed25519PrivateKey::kSignatureSize) {
        return false;
    }
    try {
        // O_NOFOLLOW refuses a symbolic link as the last path component. Type, length and digest
        // all come from this one descriptor, so they describe the same file even if the path is
        // renamed meanwhile.
        const auto file = platform::posix::FileDescriptor::open(path, O_RDONLY | O_NOFOLLOW);
        const struct stat status = file.status();
        if (!S_ISREG(status.st_mode) || static_cast<std::uint64_t>(status.st_size) != item.file->length) return false;
        const MappedFile mapped(file, static_cast<std::size_t>(status.st_size));
        if (!mapped.isMapped()) return false;
        const auto digest = platform::crypto::digest(platform::crypto::DigestAlgorithm::sha512, mapped.bytes());
        const auto statement = signedStatement(item, digest);
        if (!statement) return false;
        return platform::crypto::Ed25519PrivateKey::verify(
            publicKey, {reinterpret_cast<const std::uint8_t*>(statement->data()), statement->size()},
            item.file->signature);
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace WexSoftwareUpdate
