#include "WexFoundation/LodoFoundation/HexString.hpp"
#include "WexFoundation/LodoFoundation/SymmetricKeys.hpp"
#include "WexFoundation/LodoFoundation/TextError.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

using namespace WexTesting;

using namespace LodoFoundation;

namespace {

std::string errorText(const std::function<void()>& body) {
    try {
        body();
    } catch (const TextError& error) {
        return error.errorDescription();
    }
    return "(no error)";
}

} // namespace

TEST(Hex, ParsesSeparatorsAndMarkersAndRefusesBadText) {
    EXPECT_EQ(dataFromHexString("0A:1b:ff"), (Data{10, 27, 255}));
    EXPECT_EQ(dataFromHexString("0X0A1B"), (Data{10, 27}));
    EXPECT_EQ(dataFromHexString("0x0a 1b-FF"), (Data{10, 27, 255}));
    EXPECT_EQ(dataFromHexString(""), Data{});
    EXPECT_EQ(errorText([] { dataFromHexString("ABC"); }), "Invalid hex string: must have an even number of characters.");
    EXPECT_EQ(errorText([] { dataFromHexString("YWJj="); }),
              "Invalid hex string: the string contains invalid characters.");
    EXPECT_EQ(errorText([] { dataFromHexString("0g"); }), "Invalid hex string: the string contains invalid characters.");

    EXPECT_EQ(hexString(Data{}), "");
    EXPECT_EQ(hexString(Data{0, 255, 10, 27}), "00FF0A1B");
    EXPECT_EQ("00ff"_hex, (Data{0, 255}));
}

TEST(SymmetricKeys, TextFormsGiveTheSameKeyAndBase64ErrorsQuoteTheText) {
    const SymmetricKey bare = SymmetricKeys::dovezEncryptedArchiveCompatible("000102030405060708090a0b0c0d0e0f");
    EXPECT_EQ(bare.bytes().size(), 16u);
    EXPECT_EQ(SymmetricKeys::dovezEncryptedArchiveCompatible("hex:000102030405060708090a0b0c0d0e0f"), bare);
    EXPECT_EQ(SymmetricKeys::dovezEncryptedArchiveCompatible("base64:AAECAwQFBgcICQoLDA0ODw=="), bare);
    EXPECT_EQ(errorText([] { SymmetricKeys::dovezEncryptedArchiveCompatible("base64:not base64!"); }),
              "Invalid base64 string: \"not base64!\"");
    EXPECT_EQ(errorText([] { SymmetricKeys::fromBase64String("AAEC\nAwQF"); }), "Invalid base64 string: \"AAEC\nAwQF\"");
    // "hex:" alone keeps its prefix, which is not hexadecimal.
    EXPECT_EQ(errorText([] { SymmetricKeys::dovezEncryptedArchiveCompatible("hex:"); }),
              "Invalid hex string: the string contains invalid characters.");
}

TEST(SymmetricKeys, KeyFileHoldsTextOrRawBytes) {
    const TemporaryFolder temporary;
    const auto& folder = temporary.path();
    const auto write = [&](const std::string& name, const Data& bytes) {
        std::ofstream(folder / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                             static_cast<std::streamsize>(bytes.size()));
        return folder / name;
    };
    Data raw(32);
    for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<std::uint8_t>(0xf0 + i); // not UTF-8
    EXPECT_EQ(SymmetricKeys::contentsOf(write("raw", raw)), SymmetricKey(raw));
    // UTF-8 text that is no key text is taken as raw bytes too.
    const Data words = WexFoundation::dataFromString("this is not hex, it is thirty-two");
    EXPECT_EQ(SymmetricKeys::contentsOf(write("words", words)), SymmetricKey(words));
    EXPECT_EQ(SymmetricKeys::contentsOf(write("text", WexFoundation::dataFromString("hex:0A0B"))),
              SymmetricKey(Data{10, 11}));
    EXPECT_THROW(SymmetricKeys::contentsOf(folder / "missing"), WexFoundation::Error);
}
