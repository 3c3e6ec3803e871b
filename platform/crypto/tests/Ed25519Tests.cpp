#include "platform/crypto/Ed25519.hpp"

#include "testing/HexBytes.hpp"

#include <gtest/gtest.h>

using namespace platform::crypto;

namespace {
using WexTesting::hexBytes;
Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }
} // namespace

// RFC 8032, section 7.1, test 2 (one-byte message 0x72).
TEST(Ed25519, MatchesTheRfcVectorFromTheRawKey) {
    const auto key = Ed25519PrivateKey::fromRaw(hexBytes("4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb"));
    EXPECT_EQ(key.publicKeyRaw(), hexBytes("3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c"));
    EXPECT_EQ(key.sign(Bytes{0x72}),
              hexBytes("92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da"
                  "085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00"));
}

TEST(Ed25519, VerifiesItsOwnSignaturesAndRefusesAnyChange) {
    const auto key = Ed25519PrivateKey::generate();
    EXPECT_EQ(key.rawRepresentation().bitCount(), 256u);
    const Bytes message = bytesOf("scriptingEnabled:true");
    Bytes signature = key.sign(message);
    ASSERT_EQ(signature.size(), 64u);
    EXPECT_TRUE(Ed25519PrivateKey::verify(key.publicKeyRaw(), message, signature));
    EXPECT_FALSE(Ed25519PrivateKey::verify(key.publicKeyRaw(), bytesOf("scriptingEnabled:false"), signature));
    EXPECT_FALSE(Ed25519PrivateKey::verify(Ed25519PrivateKey::generate().publicKeyRaw(), message, signature));
    EXPECT_FALSE(Ed25519PrivateKey::verify(key.publicKeyRaw(), message, Bytes(signature.begin(), signature.end() - 1)));
    signature[10] ^= 1;
    EXPECT_FALSE(Ed25519PrivateKey::verify(key.publicKeyRaw(), message, signature));
    EXPECT_THROW(Ed25519PrivateKey::fromRaw(Bytes(31)), CryptoError);
}
