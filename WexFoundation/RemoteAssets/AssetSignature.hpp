#pragma once

// Signed asset files: a file is accepted only when its sidecar "<file>.sig"
// holds an ECDSA P-521 signature (raw r||s, 132 bytes) over the SHA-256
// digest of the file (the verification hashes those 32 bytes with SHA-512),
// made with the key of the given identifier. Public keys are resources
// "AssetSigning/<keyID>" of the foundation framework's bundle (raw x||y, 132
// bytes); the build ships none, so until a distributor adds keys every
// signed file is refused as signed with an unknown key.
//
// Checks run in this order, each failure an AssetSignatureValidationError:
// a location that is no file (invalidURL), a missing sidecar
// (missingSignature), an unknown key (unknownKey), then key, sidecar and file
// are read (a malformed key, a sidecar that is not 132 bytes or an unreadable
// file: internal), and the signature is checked (invalid). Nothing is logged
// and nothing on disk changes. Any thread.

#include "WexFoundation/Base.hpp"
#include "WexBase/Data.hpp"
#include "WexBase/Error.hpp"

#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace WexFoundation {

class Bundle;

class AssetSignatureValidationError : public WexBase::DomainError {
public:
    enum class Case { invalidURL = 1, missingSignature = 2, unknownKey = 3, invalid = 4, internal = 5 };

    static AssetSignatureValidationError invalidURL();
    static AssetSignatureValidationError missingSignature(std::filesystem::path signaturePath);
    static AssetSignatureValidationError unknownKey(std::string assetPath, std::string keyID);
    static AssetSignatureValidationError invalid(std::string assetPath, std::string keyID);
    static AssetSignatureValidationError internal(std::exception_ptr underlying);

    Case errorCase() const { return case_; }
    // The sidecar's path (missingSignature), the asset's path and the key
    // identifier (unknownKey, invalid), the underlying error (internal).
    const std::string& path() const { return path_; }
    const std::string& keyID() const { return keyID_; }
    const std::exception_ptr& underlying() const { return underlying_; }

    // The error domain: <vendor prefix>.WexFoundation.
    static const std::string& errorDomain();

private:
    AssetSignatureValidationError(Case errorCase, std::string message, std::string path, std::string keyID,
                                  std::exception_ptr underlying);
    Case case_;
    std::string path_;
    std::string keyID_;
    std::exception_ptr underlying_;
};

struct AssetSignature {
    static constexpr std::string_view signaturePathExtension = "sig";
    static constexpr std::string_view archivePathExtension = "aar";

    // The sidecar of a file: its path with ".sig" appended to the full name.
    static std::filesystem::path signatureFileURL(const std::filesystem::path& file);
    // Whether the path's extension, in any case, is "sig".
    static bool isSignatureFileURL(const std::filesystem::path& file);

    // Checks the file at `assetURL` (a path, or a "file:" URL) against its
    // sidecar with the key `keyID` of `bundle` (the framework's own when null).
    static void validateAssetSignature(std::string_view assetURL, std::string_view keyID,
                                       const Bundle* bundle = nullptr);
    // The same, returning the file's bytes.
    static WexBase::Data readSignatureValidatedData(std::string_view assetURL, std::string_view keyID,
                                                    const Bundle* bundle = nullptr);
};

} // namespace WexFoundation
