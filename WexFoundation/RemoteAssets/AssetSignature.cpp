#include "WexFoundation/RemoteAssets/AssetSignature.hpp"

#include "WexBase/BuildIdentity.hpp"
#include "WexFoundation/Localization/Bundle.hpp"
#include "WexFoundation/LodoFoundation/ArchiveError.hpp"
#include "WexFoundation/LodoFoundation/Path.hpp"
#include "platform/crypto/P521.hpp"


namespace WexFoundation {

namespace {

constexpr std::size_t kAssetSignatureSize = 132;

std::string caseMessage(AssetSignatureValidationError::Case errorCase, const std::string& path,
                        const std::string& keyID, const std::exception_ptr& underlying) {
    using Case = AssetSignatureValidationError::Case;
    switch (errorCase) {
    case Case::invalidURL: return "Asset signature validation can only be performed with local file URLs";
    case Case::missingSignature: return "Missing asset signature at " + path;
    case Case::unknownKey: return "Asset at " + path + " is signed with unknown key: " + keyID;
    case Case::invalid: return "Asset signature invalid for asset at " + path + " (keyID: " + keyID + ")";
    case Case::internal: return "Internal error - " + LodoFoundation::describe(underlying);
    }
    return {};
}

WexBase::Data readWholeAssetFile(const std::filesystem::path& path) {
    return LodoFoundation::Path(path.string()).mappedIfSafe();
}

WexBase::Data validatedAssetBytes(std::string_view assetURL, std::string_view keyID, const Bundle* bundle) {
    // 1. Only files.
    const auto assetPath = LodoFoundation::Path::fromURL(assetURL);
    if (!assetPath) throw AssetSignatureValidationError::invalidURL();
    const std::filesystem::path asset = assetPath->string();

    // 2. The sidecar must exist.
    const auto sidecar = AssetSignature::signatureFileURL(asset);
    std::error_code error;
    if (!std::filesystem::exists(std::filesystem::symlink_status(sidecar, error))) {
        throw AssetSignatureValidationError::missingSignature(sidecar);
    }

    // 3. The key must be known.
    const Bundle& keys = bundle != nullptr ? *bundle : *Bundle::wexFoundation();
    const auto keyFile = keys.pathForResource(keyID, "", "AssetSigning");
    if (!keyFile) throw AssetSignatureValidationError::unknownKey(asset.string(), std::string(keyID));

    try {
        const auto publicKey = platform::crypto::P521PublicKey::fromRaw(readWholeAssetFile(*keyFile));
        const WexBase::Data signature = readWholeAssetFile(sidecar);
        if (signature.size() != kAssetSignatureSize) {
            throw Error("The asset signature has " + std::to_string(signature.size()) + " bytes, not 132.");
        }
        WexBase::Data bytes = readWholeAssetFile(asset);
        if (!publicKey.isValidSignature(signature, platform::crypto::sha256(bytes))) {
            throw AssetSignatureValidationError::invalid(asset.string(), std::string(keyID));
        }
        return bytes;
    } catch (const AssetSignatureValidationError&) {
        throw;
    } catch (...) {
        throw AssetSignatureValidationError::internal(std::current_exception());
    }
}

} // namespace

AssetSignatureValidationError::AssetSignatureValidationError(Case errorCase, std::string message, std::string path,
                                                             std::string keyID, std::exception_ptr underlying)
    : WexBase::DomainError(errorDomain(), static_cast<std::int64_t>(errorCase), std::move(message)), case_(errorCase),
      path_(std::move(path)), keyID_(std::move(keyID)), underlying_(std::move(underlying)) {}

const std::string& AssetSignatureValidationError::errorDomain() {
    static const std::string domain = BuildIdentity::identifier("WexFoundation");
    return domain;
}

AssetSignatureValidationError AssetSignatureValidationError::invalidURL() {
    return {Case::invalidURL, caseMessage(Case::invalidURL, {}, {}, {}), {}, {}, {}};
}

AssetSignatureValidationError AssetSignatureValidationError::missingSignature(std::filesystem::path signaturePath) {
    std::string path = signaturePath.string();
    return {Case::missingSignature, caseMessage(Case::missingSignature, path, {}, {}), path, {}, {}};
}

AssetSignatureValidationError AssetSignatureValidationError::unknownKey(std::string assetPath, std::string keyID) {
    return {Case::unknownKey, caseMessage(Case::unknownKey, assetPath, keyID, {}), assetPath, keyID, {}};
}

AssetSignatureValidationError AssetSignatureValidationError::invalid(std::string assetPath, std::string keyID) {
    return {Case::invalid, caseMessage(Case::invalid, assetPath, keyID, {}), assetPath, keyID, {}};
}

AssetSignatureValidationError AssetSignatureValidationError::internal(std::exception_ptr underlying) {
    return {Case::internal, caseMessage(Case::internal, {}, {}, underlying), {}, {}, underlying};
}

std::filesystem::path AssetSignature::signatureFileURL(const std::filesystem::path& file) {
    return std::filesystem::path(file.string() + "." + std::string(signaturePathExtension));
}

bool AssetSignature::isSignatureFileURL(const std::filesystem::path& file) {
    std::string extension = file.extension().string();
    for (auto& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension == "." + std::string(signaturePathExtension);
}

void AssetSignature::validateAssetSignature(std::string_view assetURL, std::string_view keyID, const Bundle* bundle) {
    static_cast<void>(validatedAssetBytes(assetURL, keyID, bundle));
}

WexBase::Data AssetSignature::readSignatureValidatedData(std::string_view assetURL, std::string_view keyID,
                                                         const Bundle* bundle) {
    return validatedAssetBytes(assetURL, keyID, bundle);
}

} // namespace WexFoundation
