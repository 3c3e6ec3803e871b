#include "platform/crypto/Crypto.hpp"

#include "testing/HexBytes.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace platform::crypto;

namespace {
using WexTesting::hexBytes;


Bytes text(const std::string& value) { return Bytes(value.begin(), value.end()); }

} // namespace

TEST(Hkdf, MatchesRfc5869TestCase1) {
    const Bytes okm = hkdfSha256(Bytes(22, 0x0b), hexBytes("000102030405060708090a0b0c"), hexBytes("f0f1f2f3f4f5f6f7f8f9"), 42);
    EXPECT_EQ(okm, hexBytes("3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865"));
    EXPECT_THROW(hkdfSha256(Bytes(32, 1), {}, {}, 0), CryptoError);
}

// NIST SP 800-38A, F.5.5 CTR-AES256.Encrypt; the same call decrypts.
TEST(AesCtr, MatchesNistVectorAndInverts) {
    const Bytes key = hexBytes("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
    const Bytes counter = hexBytes("f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff");
    const Bytes plain = hexBytes("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
                            "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
    const Bytes expected = hexBytes("601ec313775789a5b7a7f504bbf3d228f443e3ca4d62b59aca84e990cacaf5c5"
                               "2b0930daa23de94ce87017ba2d84988ddfc9c58db67aada613c2dd08457941a6");
    Bytes cipher(plain.size());
    // In two uneven pieces: the counter must carry on across calls.
    AesCtr encryptor(key, counter);
    encryptor.apply(ByteView(plain).first(7), cipher.data());
    encryptor.apply(ByteView(plain).subspan(7), cipher.data() + 7);
    EXPECT_EQ(cipher, expected);

    AesCtr decryptor(key, counter);
    decryptor.apply(cipher, cipher.data());
    EXPECT_EQ(cipher, plain);

    EXPECT_THROW(AesCtr(Bytes(20, 0), counter), CryptoError);
}

TEST(Hmac, MatchesRfc4231TestCase2InOneCallAndInPieces) {
    const Bytes expected = hexBytes("5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
    EXPECT_EQ(hmac(DigestAlgorithm::sha256, text("Jefe"), text("what do ya want for nothing?")), expected);
    Hmac mac(DigestAlgorithm::sha256, text("Jefe"));
    mac.update(text("what do ya "));
    mac.update(text("want for nothing?"));
    EXPECT_EQ(mac.finish(), expected);
}

TEST(Digest, KnownAnswersAndHelpers) {
    EXPECT_EQ(sha256(text("abc")), hexBytes("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    EXPECT_EQ(digest(DigestAlgorithm::sha1, text("abc")), hexBytes("a9993e364706816aba3e25717850c26c9cd0d89d"));
    EXPECT_EQ(randomBytes(32).size(), 32u);
    EXPECT_NE(randomBytes(16), randomBytes(16));
    EXPECT_TRUE(constantTimeEqual(text("ab"), text("ab")));
    EXPECT_FALSE(constantTimeEqual(text("ab"), text("ac")));
    EXPECT_FALSE(constantTimeEqual(text("ab"), text("abc")));
}
