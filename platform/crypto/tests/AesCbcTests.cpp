// AES-256-CBC with PKCS#7 padding: the NIST SP 800-38A vectors (F.2.5, F.2.6)
// and the failure statuses.

#include "platform/crypto/AesCbc.hpp"
#include "testing/HexBytes.hpp"

#include <gtest/gtest.h>

namespace platform::crypto {
namespace {

using WexTesting::hexBytes;

const Bytes kKey = hexBytes("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
const Bytes kIV = hexBytes("000102030405060708090a0b0c0d0e0f");
const Bytes kPlain = hexBytes("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
                              "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
const Bytes kCipher = hexBytes("f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
                               "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b");

TEST(AesCbc, NistVectorsWithOnePaddingBlock) {
    const auto sealed = aes256CbcEncrypt(kKey, ByteView(kIV), kPlain);
    ASSERT_EQ(sealed.status, CipherStatus::success);
    ASSERT_EQ(sealed.output.size(), kPlain.size() + 16) << "whole blocks get a block of padding";
    EXPECT_EQ(Bytes(sealed.output.begin(), sealed.output.begin() + 64), kCipher);
    const auto opened = aes256CbcDecrypt(kKey, ByteView(kIV), sealed.output);
    ASSERT_EQ(opened.status, CipherStatus::success);
    EXPECT_EQ(opened.output, kPlain);
}

TEST(AesCbc, EmptyInputAndAbsentIV) {
    const auto sealed = aes256CbcEncrypt(kKey, std::nullopt, {});
    ASSERT_EQ(sealed.status, CipherStatus::success);
    EXPECT_EQ(sealed.output.size(), 16u);
    const Bytes zero(16, 0);
    EXPECT_EQ(aes256CbcEncrypt(kKey, ByteView(zero), {}).output, sealed.output) << "absent IV is all zero";
    const auto opened = aes256CbcDecrypt(kKey, std::nullopt, sealed.output);
    EXPECT_EQ(opened.status, CipherStatus::success);
    EXPECT_TRUE(opened.output.empty());
    const Bytes longIV(20, 0);
    EXPECT_EQ(aes256CbcEncrypt(kKey, ByteView(longIV), {}).output, sealed.output) << "only 16 bytes are used";
}

TEST(AesCbc, FailureStatuses) {
    const Bytes shortIV(15, 0);
    EXPECT_EQ(aes256CbcEncrypt(kKey, ByteView(shortIV), kPlain).status, CipherStatus::parameterError);
    EXPECT_EQ(aes256CbcDecrypt(kKey, ByteView(shortIV), kCipher).status, CipherStatus::parameterError);
    EXPECT_EQ(aes256CbcEncrypt(ByteView(kKey).first(16), ByteView(kIV), kPlain).status, CipherStatus::parameterError);
    EXPECT_EQ(aes256CbcDecrypt(kKey, ByteView(kIV), ByteView(kCipher).first(20)).status, CipherStatus::alignmentError);
    // The NIST plaintext ends in no valid padding.
    const auto unpadded = aes256CbcDecrypt(kKey, ByteView(kIV), kCipher);
    EXPECT_EQ(unpadded.status, CipherStatus::decodeError);
    EXPECT_TRUE(unpadded.output.empty());
}

} // namespace
} // namespace platform::crypto
