#include "platform/crypto/X25519.hpp"

#include "testing/HexBytes.hpp"

#include <gtest/gtest.h>

using namespace platform::crypto;
using WexTesting::hexBytes;

// RFC 7748 section 6.1: both sides' public keys and their shared secret.
TEST(X25519, MatchesRfc7748DiffieHellmanExample) {
    const X25519PrivateKey alice(hexBytes("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a"));
    const X25519PrivateKey bob(hexBytes("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb"));
    EXPECT_EQ(alice.publicKey(), hexBytes("8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a"));
    EXPECT_EQ(bob.publicKey(), hexBytes("de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f"));
    const Bytes shared = hexBytes("4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742");
    EXPECT_EQ(alice.sharedSecret(bob.publicKey()), shared);
    EXPECT_EQ(bob.sharedSecret(alice.publicKey()), shared);
}

// RFC 7748 section 5.2, first vector: one scalar multiplication.
TEST(X25519, MatchesRfc7748ScalarVector) {
    const X25519PrivateKey scalar(hexBytes("a546e36bf0527c9d3b16154b82465edd62144c0ac1fc5a18506a2244ba449ac4"));
    EXPECT_EQ(scalar.sharedSecret(hexBytes("e6db6867583030db3594c1a424b15f7c726624ec26b3353b10a903a6d0ab1c4c")),
              hexBytes("c3da55379de9c6908e94ea4df28d084f32eccf03491c71f754b4075577a28552"));
}

TEST(X25519, RefusesBadLengthsAndLowOrderPoints) {
    const auto key = X25519PrivateKey::generate();
    EXPECT_NE(key.publicKey(), X25519PrivateKey::generate().publicKey());
    EXPECT_THROW((void)key.sharedSecret(Bytes(31, 9)), CryptoError);
    EXPECT_THROW((void)key.sharedSecret(Bytes(32, 0)), CryptoError);
    EXPECT_THROW(X25519PrivateKey(Bytes(33, 1)), CryptoError);
}
