// The throwing CBC data cipher: results and the cipher's own errors.

#include "WexCore/HostSwap/DataAES256.hpp"

#include <gtest/gtest.h>

#include <functional>

using namespace WexCore;
using WexBase::Data;

// The empty plaintext still seals to 16 bytes, because the padding of a CBC message fills a whole
// block when there is nothing else in it.
TEST(DataAES256, RoundTripsAndThrowsTheCiphersErrors) {
    const Data iv(16, 4);
    EXPECT_EQ(aes256Encrypt({}, "key", iv).size(), 16u);
    EXPECT_EQ(aes256Decrypt(aes256Encrypt({}, "key", iv), "key", iv), Data{});
    const Data plain{1, 2, 3, 4, 5};
    const Data sealed = aes256Encrypt(plain, "right key", iv);
    EXPECT_EQ(aes256Decrypt(sealed, "right key", iv), plain);
    // Another IV changes only the first block (CBC).
    Data otherIV = iv;
    // CBC XORs the IV into the first decrypted block, so flipping a bit of iv[0] flips the same
    // bit of plaintext byte 0: 1 opens as 0. The padding behind the five bytes stays intact, so
    // decryption still succeeds.
    otherIV[0] ^= 1;
    auto opened = aes256Decrypt(sealed, "right key", otherIV);
    EXPECT_EQ(opened[0], plain[0] ^ 1);

    // The last case passes 15 of the 16 sealed bytes, which is no whole block. Each failure has
    // its own code.
    const struct {
        std::function<void()> call;
        std::int64_t code;
    } cases[] = {
        {[&] { (void)aes256Encrypt(plain, "", iv); }, 79},
        {[&] { (void)aes256Decrypt(sealed, "", iv); }, 133},
        {[&] { (void)aes256Decrypt(Data(sealed.begin(), sealed.end() - 1), "right key", iv); }, 170},
    };
    for (const auto& c : cases) {
        try {
            c.call();
            ADD_FAILURE() << "no error for code " << c.code;
        } catch (const AES256CryptoError& error) {
            EXPECT_EQ(error.code(), c.code);
            EXPECT_EQ(error.domain(), "AES256CryptoErrorDomain");
        }
    }
}
