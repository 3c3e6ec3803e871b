#include "platform/crypto/P521.hpp"

#include <gtest/gtest.h>

using namespace platform::crypto;

TEST(P521, SignaturesVerifyOnlyForTheirKeyAndMessage) {
    const auto key = P521PrivateKey::generate();
    const Bytes message{1, 2, 3, 4};
    const Bytes signature = key.sign(message);
    ASSERT_EQ(signature.size(), 132u);
    const Bytes raw = key.publicKeyRaw();
    ASSERT_EQ(raw.size(), 132u);
    const auto publicKey = P521PublicKey::fromRaw(raw);
    EXPECT_TRUE(publicKey.isValidSignature(signature, message));

    Bytes tampered = message;
    tampered[0] ^= 1;
    EXPECT_FALSE(publicKey.isValidSignature(signature, tampered));
    Bytes badSignature = signature;
    badSignature[70] ^= 0x10;
    EXPECT_FALSE(publicKey.isValidSignature(badSignature, message));
    EXPECT_FALSE(P521PublicKey::fromRaw(P521PrivateKey::generate().publicKeyRaw()).isValidSignature(signature, message));
}

TEST(P521, MalformedKeysAndSignaturesThrow) {
    const auto key = P521PrivateKey::generate();
    Bytes raw = key.publicKeyRaw();
    EXPECT_THROW(P521PublicKey::fromRaw(ByteView(raw).first(131)), CryptoError);
    raw[131] ^= 1; // y no longer fits x
    EXPECT_THROW(P521PublicKey::fromRaw(raw), CryptoError);
    const auto publicKey = P521PublicKey::fromRaw(key.publicKeyRaw());
    EXPECT_THROW(publicKey.isValidSignature(Bytes(131), Bytes{1}), CryptoError);
    EXPECT_THROW(publicKey.isValidSignature(Bytes(133), Bytes{1}), CryptoError);
}
