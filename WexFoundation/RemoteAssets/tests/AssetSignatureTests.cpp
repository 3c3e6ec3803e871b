/*
 * Exercises asset signature validation with real P-521 keys and files on disk. The fixture
 * generates a key pair, puts the public half in a temporary resource folder as key K1, and signs
 * files into ".sig" sidecars beside them. Tests then alter the file, the sidecar, the key or the
 * address and compare the reported error case, and often its message. Since several inputs are
 * wrong in more than one way, the expected case also pins the order of the checks.
 */
#include "WexFoundation/RemoteAssets/AssetSignature.hpp"

#include "WexFoundation/Localization/Bundle.hpp"
#include "platform/crypto/P521.hpp"

#include "RemoteAssetFixture.hpp"

#include <gtest/gtest.h>

using namespace WexFoundation;
using SignatureCase = AssetSignatureValidationError::Case;
using RemoteAssetTesting::readAssetFile;
using RemoteAssetTesting::writeAssetFile;

namespace {

// The range constructor keeps zero bytes, which raw keys and signatures may contain.
std::string signatureText(const platform::crypto::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// A resource folder with one signing key, and files signed with it.
class AssetSignatureTest : public ::testing::Test {
protected:
    AssetSignatureTest()
        : key_(platform::crypto::P521PrivateKey::generate()),
          bundle_(RemoteAssetTesting::resourceBundle(folder_.path() / "Resources")) {
        // Written after the bundle exists, so the tests rely on key files being found at lookup
        // rather than when the bundle is made.
        writeAssetFile(folder_.path() / "Resources" / "AssetSigning" / "K1", signatureText(key_.publicKeyRaw()));
    }

    // Signs the SHA-256 digest of the contents, writes the sidecar and returns the asset's path,
    // not the sidecar's. Calling it again with the same name replaces both files.
    std::filesystem::path signedFile(const std::string& name, const std::string& contents) {
        const auto path = folder_.path() / "files" / name;
        writeAssetFile(path, contents);
        const platform::crypto::Bytes bytes(contents.begin(), contents.end());
        writeAssetFile(AssetSignature::signatureFileURL(path), signatureText(key_.sign(platform::crypto::sha256(bytes))));
        return path;
    }

    // The case of the failure, or nothing when the file passes.
    std::optional<SignatureCase> failureOf(std::string_view url, std::string_view keyID = "K1") {
        try {
            AssetSignature::validateAssetSignature(url, keyID, bundle_.get());
            return std::nullopt;
        } catch (const AssetSignatureValidationError& error) {
            // Set only on failure, so after a passing call it still holds the previous message.
            // Exceptions of other types escape and fail the test.
            lastMessage_ = error.errorDescription();
            EXPECT_EQ(error.code(), static_cast<std::int64_t>(error.errorCase()));
            EXPECT_EQ(error.domain(), AssetSignatureValidationError::errorDomain());
            return error.errorCase();
        }
    }

    // Must stay declared before bundle_: members are initialised in declaration order, and the
    // bundle is built from this folder's path.
    WexTesting::TemporaryFolder folder_;
    platform::crypto::P521PrivateKey key_;
    std::shared_ptr<const Bundle> bundle_;
    std::string lastMessage_;
};

} // namespace

TEST_F(AssetSignatureTest, AcceptsAFileSignedOverItsDigestWithAKnownKey) {
    const auto path = signedFile("Pack.json", "{\"a\":1}");
    EXPECT_EQ(failureOf(path.string()), std::nullopt);
    EXPECT_EQ(failureOf("file://" + path.string()), std::nullopt);
    const auto bytes = AssetSignature::readSignatureValidatedData(path.string(), "K1", bundle_.get());
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "{\"a\":1}");
}

TEST_F(AssetSignatureTest, RefusesTamperedFilesWrongSidecarsAndSignaturesOverTheRawBytes) {
    const auto path = signedFile("Pack.json", "{\"a\":1}");
    // Only the asset changes; its sidecar still signs the digest of the earlier contents.
    writeAssetFile(path, "{\"a\":2}");
    EXPECT_EQ(failureOf(path.string()), SignatureCase::invalid);
    EXPECT_EQ(lastMessage_, "Asset signature invalid for asset at " + path.string() + " (keyID: K1)");

    // Signed over the bytes themselves instead of their SHA-256 digest.
    const auto raw = folder_.path() / "files" / "Raw.json";
    writeAssetFile(raw, "raw");
    writeAssetFile(AssetSignature::signatureFileURL(raw), signatureText(key_.sign(platform::crypto::Bytes{'r', 'a', 'w'})));
    EXPECT_EQ(failureOf(raw.string()), SignatureCase::invalid);

    // A raw P-521 signature is two 66-byte integers, 132 bytes, so these sizes are one short and
    // one long. Each pass signs afresh before resizing, and a wrong length counts as internal, not
    // invalid.
    for (const std::size_t size : {131u, 133u}) {
        const auto sized = signedFile("Sized.json", "x");
        auto signature = readAssetFile(AssetSignature::signatureFileURL(sized));
        signature.resize(size, '\0');
        writeAssetFile(AssetSignature::signatureFileURL(sized), signature);
        EXPECT_EQ(failureOf(sized.string()), SignatureCase::internal) << size;
        EXPECT_EQ(lastMessage_.rfind("Internal error - ", 0), 0u) << lastMessage_;
    }
}

TEST_F(AssetSignatureTest, ChecksRunInOrderAndNameWhatFailed) {
    const auto path = signedFile("Pack.json", "{}");
    // A web address fails first, even with a sidecar beside its path.
    EXPECT_EQ(failureOf("https://example.org" + path.string()), SignatureCase::invalidURL);
    EXPECT_EQ(lastMessage_, "Asset signature validation can only be performed with local file URLs");

    const auto unsigned_ = folder_.path() / "files" / "Unsigned.json";
    writeAssetFile(unsigned_, "{}");
    // Both the sidecar and the key are absent here; reporting the signature shows that the
    // sidecar's presence is checked before the key.
    EXPECT_EQ(failureOf(unsigned_.string(), "Unknown"), SignatureCase::missingSignature);
    EXPECT_EQ(lastMessage_, "Missing asset signature at " + unsigned_.string() + ".sig");

    // The key is looked up before the sidecar or the file is read: a sidecar
    // without its file reports the unknown key.
    const auto orphan = folder_.path() / "files" / "Orphan.json";
    writeAssetFile(AssetSignature::signatureFileURL(orphan), "short");
    EXPECT_EQ(failureOf(orphan.string(), "Unknown"), SignatureCase::unknownKey);
    EXPECT_EQ(lastMessage_, "Asset at " + orphan.string() + " is signed with unknown key: Unknown");
    EXPECT_EQ(failureOf(path.string(), "../Resources/AssetSigning/K1"), SignatureCase::unknownKey);
    // With a known key the same orphan gets past the lookup and fails later, on its five-byte
    // sidecar or absent file.
    EXPECT_EQ(failureOf(orphan.string()), SignatureCase::internal);

    // A key file that holds no point of the curve.
    writeAssetFile(folder_.path() / "Resources" / "AssetSigning" / "Bad", std::string(132, '\x01'));
    // The asset and sidecar are still valid for K1, so the failure comes from the key alone.
    EXPECT_EQ(failureOf(path.string(), "Bad"), SignatureCase::internal);
    // Nothing was moved or removed.
    EXPECT_TRUE(std::filesystem::exists(AssetSignature::signatureFileURL(path)));
}

TEST(AssetSignatureNames, SidecarsAppendSigAndAreRecognisedInAnyCase) {
    // The suffix is added after the existing extension, so Pack.json and Pack.aar would have
    // separate sidecars.
    EXPECT_EQ(AssetSignature::signatureFileURL("/a/Pack.json"), std::filesystem::path("/a/Pack.json.sig"));
    EXPECT_TRUE(AssetSignature::isSignatureFileURL("/a/Pack.json.SIG"));
    EXPECT_TRUE(AssetSignature::isSignatureFileURL("b.aar.sig"));
    EXPECT_FALSE(AssetSignature::isSignatureFileURL("/a/Pack.json"));
}
