// The text-keyed AES-256 cipher over byte strings and its errors.

#include "WexCore/Host/DataCrypto.hpp"
#include "platform/crypto/AesCbc.hpp"

#include <gtest/gtest.h>

namespace WexCore {
namespace {

using WexBase::Data;

const Data kIV(16, 7);
const Data kPlain{'W', 'a', 'k', 'e', ' ', 'u', 'p'};

TEST(DataCrypto, RoundTripsAndKeyBytes) {
    std::optional<AES256CryptoError> error;
    const auto empty = aes256EncryptWithKey({}, "key", kIV, &error);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->size(), 16u);
    EXPECT_EQ(aes256DecryptWithKey(*empty, "key", kIV, &error), Data{});

    // "abc" is padded with 29 zero bytes.
    Data padded(32, 0);
    padded[0] = 'a';
    padded[1] = 'b';
    padded[2] = 'c';
    EXPECT_EQ(aes256EncryptWithKey(kPlain, "abc", kIV),
              platform::crypto::aes256CbcEncrypt(padded, platform::crypto::ByteView(kIV), kPlain).output);

    // Keys that differ only after their 32nd character are one key.
    const std::string key32(32, 'k');
    EXPECT_EQ(aes256EncryptWithKey(kPlain, key32 + "tail", kIV), aes256EncryptWithKey(kPlain, key32 + "other", kIV));
    // 16 two-byte characters fill the 32 bytes exactly; an absent IV is all zero.
    std::string accented;
    for (int index = 0; index < 16; ++index) accented += "\xC3\xA9";
    const auto sealed = aes256EncryptWithKey(kPlain, accented, std::nullopt, &error);
    ASSERT_TRUE(sealed);
    EXPECT_EQ(aes256DecryptWithKey(*sealed, accented, Data(16, 0)), kPlain);
}

TEST(DataCrypto, ErrorsCarryTheirCodesAndTexts) {
    const auto sealed = *aes256EncryptWithKey(kPlain, "right key", kIV);
    std::string accented;
    for (int index = 0; index < 17; ++index) accented += "\xC3\xA9"; // 17 characters, 34 bytes
    const struct {
        const char* name;
        std::optional<Data> result;
        std::int64_t code;
        std::optional<int> status;
        const char* text;
    } cases[] = {
        {"encrypt, empty key", std::nullopt, 79, std::nullopt, "invalid key specified"},
        {"decrypt, empty key", std::nullopt, 133, std::nullopt, "invalid key specified"},
        {"key over 32 bytes", std::nullopt, 79, std::nullopt, "invalid key specified"},
        {"wrong key", std::nullopt, 170, -4304, "Input data did not decode or decrypt properly."},
        {"short IV", std::nullopt, 116, -4300, "Illegal parameter value."},
        {"misaligned length", std::nullopt, 170, -4303, "Input size was not aligned properly."},
    };
    std::optional<AES256CryptoError> errors[6];
    EXPECT_FALSE(aes256EncryptWithKey(kPlain, "", kIV, &errors[0]));
    EXPECT_FALSE(aes256DecryptWithKey(sealed, "", kIV, &errors[1]));
    EXPECT_FALSE(aes256EncryptWithKey(kPlain, accented, kIV, &errors[2]));
    EXPECT_FALSE(aes256DecryptWithKey(sealed, "wrong key", kIV, &errors[3]));
    EXPECT_FALSE(aes256EncryptWithKey(kPlain, "right key", Data(8, 0), &errors[4]));
    EXPECT_FALSE(aes256DecryptWithKey(Data(sealed.begin(), sealed.end() - 1), "right key", kIV, &errors[5]));
    for (std::size_t index = 0; index < 6; ++index) {
        const auto& c = cases[index];
        ASSERT_TRUE(errors[index]) << c.name;
        EXPECT_EQ(errors[index]->domain(), "AES256CryptoErrorDomain") << c.name;
        EXPECT_EQ(errors[index]->code(), c.code) << c.name;
        EXPECT_EQ(errors[index]->cryptorStatus(), c.status) << c.name;
        EXPECT_EQ(errors[index]->errorDescription(), c.text) << c.name;
    }
    EXPECT_FALSE(aes256DecryptWithKey(sealed, "wrong key", kIV)) << "no error asked for";
}

TEST(DataCrypto, StatusTexts) {
    EXPECT_EQ(cryptoErrorDescriptionForStatus(-4305), "Function not implemented for the current algorithm.");
    EXPECT_EQ(cryptoErrorDescriptionForStatus(-4302), "Memory allocation failure.");
    EXPECT_EQ(cryptoErrorDescriptionForStatus(-4301), "Insufficent buffer provided for specified operation.");
    EXPECT_EQ(cryptoErrorDescriptionForStatus(-1), "Unspecified crypto failure occurred.");
}

} // namespace
} // namespace WexCore
