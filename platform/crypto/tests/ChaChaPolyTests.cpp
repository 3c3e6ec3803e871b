#include "platform/crypto/ChaChaPoly.hpp"

#include "testing/HexBytes.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace platform::crypto;
using WexTesting::hexBytes;

namespace {

const std::string kSunscreen =
    "Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the future, sunscreen would be it.";

SymmetricKey rfcKey() { return SymmetricKey(hexBytes("808182838485868788898a8b8c8d8e8f909192939495969798999a9b9c9d9e9f")); }

} // namespace

// RFC 8439, 2.8.2: the AEAD test vector, both ways.
TEST(ChaChaPoly, MatchesRfc8439VectorAndOpensIt) {
    const Bytes plaintext(kSunscreen.begin(), kSunscreen.end());
    const Bytes aad = hexBytes("50515253c0c1c2c3c4c5c6c7");
    const auto box = ChaChaPoly::seal(plaintext, rfcKey(), hexBytes("070000004041424344454647"), aad);
    EXPECT_EQ(box.ciphertext, hexBytes("d31a8d34648e60db7b86afbc53ef7ec2a4aded51296e08fea9e2b5a736ee62d6"
                                       "3dbea45e8ca9671282fafb69da92728b1a71de0a9e060b2905d6a5b67ecd3b36"
                                       "92ddbd7f2d778b8c9803aee328091b58fab324e4fad675945585808b4831d7bc"
                                       "3ff4def08e4b7a9de576d26586cec64b6116"));
    EXPECT_EQ(box.tag, hexBytes("1ae10b594f09e26a7e902ecbd0600691"));
    EXPECT_EQ(ChaChaPoly::open(ChaChaPoly::SealedBox::fromCombined(box.combined()), rfcKey(), aad), plaintext);
}

TEST(ChaChaPoly, RefusesChangedBytesAndShortBoxes) {
    const SymmetricKey key(randomBytes(32));
    const Bytes plaintext = hexBytes("00112233");
    auto combined = ChaChaPoly::seal(plaintext, key).combined();
    ASSERT_EQ(combined.size(), 12u + 4u + 16u);
    EXPECT_EQ(ChaChaPoly::open(ChaChaPoly::SealedBox::fromCombined(combined), key), plaintext);

    auto flippedTag = combined;
    flippedTag.back() ^= 0x01;
    EXPECT_THROW(ChaChaPoly::open(ChaChaPoly::SealedBox::fromCombined(flippedTag), key), AuthenticationFailure);
    EXPECT_THROW(ChaChaPoly::open(ChaChaPoly::SealedBox::fromCombined(combined), SymmetricKey(randomBytes(32))),
                 AuthenticationFailure);

    // 27 bytes cannot hold a nonce and a tag; 28 are an empty message's box.
    EXPECT_THROW(ChaChaPoly::SealedBox::fromCombined(Bytes(27, 0)), InvalidSealedBox);
    const auto empty = ChaChaPoly::seal({}, key).combined();
    EXPECT_EQ(empty.size(), 28u);
    EXPECT_TRUE(ChaChaPoly::open(ChaChaPoly::SealedBox::fromCombined(empty), key).empty());
    EXPECT_THROW(ChaChaPoly::seal(plaintext, SymmetricKey(randomBytes(16))), InvalidSealedBox);
}

TEST(ChaChaPoly, EverySealTakesAFreshNonce) {
    const SymmetricKey key(randomBytes(32));
    EXPECT_NE(ChaChaPoly::seal(hexBytes("00"), key).nonce, ChaChaPoly::seal(hexBytes("00"), key).nonce);
}
