#include "platform/crypto/AesGcm.hpp"

#include "testing/HexBytes.hpp"

#include <gtest/gtest.h>

using namespace platform::crypto;
using WexTesting::hexBytes;

// Published AES-256-GCM known answers (McGrew and Viega's test cases 13, 14
// and 16): empty input, one zero block, and a 60-byte message with
// authenticated data.
TEST(AesGcm, KnownAnswers) {
    struct Case {
        const char* key;
        const char* nonce;
        const char* plaintext;
        const char* aad;
        const char* ciphertext;
        const char* tag;
    };
    const char* key15 = "feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308";
    const Case cases[] = {
        {"0000000000000000000000000000000000000000000000000000000000000000", "000000000000000000000000", "", "", "",
         "530f8afbc74536b9a963b4f1c4cb738b"},
        {"0000000000000000000000000000000000000000000000000000000000000000", "000000000000000000000000",
         "00000000000000000000000000000000", "", "cea7403d4d606b6e074ec5d3baf39d18", "d0d1c8a799996bf0265b98b5d48ab919"},
        {key15, "cafebabefacedbaddecaf888",
         "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b39",
         "feedfacedeadbeeffeedfacedeadbeefabaddad2",
         "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0abcc9f662",
         "76fc6ece0f4e1768cddf8853bb2d551b"},
    };
    for (const auto& c : cases) {
        const SymmetricKey key(hexBytes(c.key));
        const auto box = AesGcm::seal(hexBytes(c.plaintext), key, hexBytes(c.nonce), hexBytes(c.aad));
        EXPECT_EQ(box.ciphertext, hexBytes(c.ciphertext)) << c.tag;
        EXPECT_EQ(box.tag, hexBytes(c.tag));
        EXPECT_EQ(AesGcm::open(AesGcm::SealedBox::fromCombined(box.combined()), key, hexBytes(c.aad)), hexBytes(c.plaintext));
        EXPECT_EQ(AesGcm::openCombined(box.combined(), key, hexBytes(c.aad)), hexBytes(c.plaintext));
    }
}

TEST(AesGcm, RefusesChangedBytesWrongKeysAndWrongSizes) {
    const SymmetricKey key(Bytes(32, 7));
    const Bytes header = {1, 2, 3};
    const Bytes sealed = AesGcm::seal(Bytes{10, 20, 30, 40}, key, std::nullopt, header).combined();
    for (std::size_t index = 0; index < sealed.size(); ++index) {
        Bytes changed = sealed;
        changed[index] ^= 0x01;
        EXPECT_THROW((void)AesGcm::open(AesGcm::SealedBox::fromCombined(changed), key, header), AuthenticationFailure) << index;
        EXPECT_THROW((void)AesGcm::openCombined(changed, key, header), AuthenticationFailure) << index;
    }
    // The combined form read in place: the same refusals, and nothing shorter than nonce and tag.
    EXPECT_THROW((void)AesGcm::openCombined(sealed, SymmetricKey(Bytes(32, 8)), header), AuthenticationFailure);
    EXPECT_THROW((void)AesGcm::openCombined(sealed, key, Bytes{1, 2}), AuthenticationFailure);
    EXPECT_THROW((void)AesGcm::openCombined(sealed, SymmetricKey(Bytes(16, 7)), header), InvalidSealedBox);
    EXPECT_THROW((void)AesGcm::openCombined(ByteView(sealed).first(27), key, header), InvalidSealedBox);
    EXPECT_THROW((void)AesGcm::openCombined(ByteView(sealed).last(sealed.size() - 1), key, header), AuthenticationFailure);
    const auto box = AesGcm::SealedBox::fromCombined(sealed);
    EXPECT_THROW((void)AesGcm::open(box, SymmetricKey(Bytes(32, 8)), header), AuthenticationFailure);
    EXPECT_THROW((void)AesGcm::open(box, key, Bytes{1, 2}), AuthenticationFailure);
    EXPECT_THROW((void)AesGcm::seal(Bytes{1}, SymmetricKey(Bytes(16, 1))), InvalidSealedBox);
    EXPECT_THROW((void)AesGcm::seal(Bytes{1}, key, Bytes(16, 0)), InvalidSealedBox);
    EXPECT_NE(AesGcm::seal(Bytes{1}, key).nonce, AesGcm::seal(Bytes{1}, key).nonce);
}
