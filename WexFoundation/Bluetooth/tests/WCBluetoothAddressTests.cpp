#include "WexFoundation/Bluetooth/WCBluetoothAddress.hpp"
#include "WexFoundation/Coding/ValueCoding.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <unordered_set>
#include <vector>

using namespace WexFoundation;

namespace {

const Data kAABB = {0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};

} // namespace

TEST(WCBluetoothAddress, TextsThatParse) {
    const struct {
        const char* text;
        Data bytes;
    } cases[] = {
        {"AA:BB:CC:DD:EE:FF", kAABB},
        {"aa-bb-cc-dd-ee-ff", kAABB},
        {"aa.bb.cc.dd.ee.ff", kAABB},
        {"aabbccddeeff", kAABB},
        {"aabbccddeef", {0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0x0F}},
        {"a:b:c:d:e:f", {0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F}},
        {"+a:+b:+c:+d:+e:+f", {0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F}},
        {"-0:00:00:00:00:00", Data(6, 0)},
        {"0ff:00:00:00:00:01", {0xFF, 0, 0, 0, 0, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(macAddressData(c.text), c.bytes);
        EXPECT_TRUE(WCBluetoothAddress::isValidMACAddress(c.text));
        const WCBluetoothAddress address(std::string_view(c.text));
        EXPECT_EQ(address.dataRepresentation(), c.bytes);
        EXPECT_EQ(address, WCBluetoothAddress(c.bytes));
    }
    const WCBluetoothAddress address(std::string_view("AA:BB:CC:DD:EE:FF"));
    EXPECT_EQ(address.ioBluetoothRepresentation(), "aa-bb-cc-dd-ee-ff");
    EXPECT_EQ(address.stringRepresentation(), "aa:bb:cc:dd:ee:ff");
    EXPECT_EQ(address.description(), "aa:bb:cc:dd:ee:ff");
    EXPECT_EQ(address.lsb(), (Data{0xDD, 0xEE, 0xFF}));
}

TEST(WCBluetoothAddress, TextsThatDoNotParseGiveTheInvalidAddress) {
    for (const char* text : {"aa:bb:cc:dd:ee", "aa:bb:cc:dd:ee:ff:00", "aa::bb:cc:dd:ee", "aa:bb:cc:dd:ee:100",
                             " aa:bb:cc:dd:ee:ff", "aa:bb-cc:dd:ee:ff", "-1:00:00:00:00:00", "", "gg:bb:cc:dd:ee:ff",
                             "aa:bb:cc:dd:ee:+", "aa:bb:cc:dd:ee:ff "}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(macAddressData(text).has_value());
        EXPECT_FALSE(WCBluetoothAddress::isValidMACAddress(text));
        EXPECT_EQ(WCBluetoothAddress(std::string_view(text)), WCBluetoothAddress::invalid());
        // Building from it leaves nothing behind, so the test answers the same after.
        EXPECT_FALSE(WCBluetoothAddress::isValidMACAddress(text));
    }
}

TEST(WCBluetoothAddress, InvalidIsAllOnes) {
    const auto& invalid = WCBluetoothAddress::invalid();
    EXPECT_EQ(invalid.dataRepresentation(), bluetoothAddrUnknown());
    EXPECT_EQ(invalid.ioBluetoothRepresentation(), "ff-ff-ff-ff-ff-ff");
    EXPECT_EQ(invalid.stringRepresentation(), "ff:ff:ff:ff:ff:ff");
    EXPECT_EQ(invalid.lsb(), Data(3, 0xFF));
    EXPECT_EQ(WCBluetoothAddress(std::string_view("ff:ff:ff:ff:ff:ff")), invalid);
}

TEST(WCBluetoothAddress, BytesOfOtherLengthsKeepEmptyTexts) {
    const struct {
        Data bytes;
        Data lsb;
    } cases[] = {
        {{}, {0xFF, 0xFF, 0xFF}},
        {{1, 2}, {0xFF, 0xFF, 0xFF}},
        {{1, 2, 3, 4, 5}, {0xFF, 0xFF, 0xFF}},
        {{1, 2, 3, 4, 5, 6, 7, 8}, {4, 5, 6}},
    };
    for (const auto& c : cases) {
        const WCBluetoothAddress address(c.bytes);
        EXPECT_EQ(address.dataRepresentation(), c.bytes);
        EXPECT_EQ(address.ioBluetoothRepresentation(), "");
        EXPECT_EQ(address.stringRepresentation(), "");
        EXPECT_EQ(address.lsb(), c.lsb);
        EXPECT_EQ(bluetoothAddressLSB(c.bytes), c.lsb);
    }
}

TEST(WCBluetoothAddress, ByteStringOperations) {
    EXPECT_EQ(formattedMACAddress(kAABB, "::"), "aa::bb::cc::dd::ee::ff");
    EXPECT_FALSE(formattedMACAddress(Data(5, 0), ":").has_value());
    EXPECT_EQ(WCBluetoothAddress::fromOptionalString(std::nullopt), std::nullopt);
    EXPECT_EQ(WCBluetoothAddress::fromOptionalString("junk"), WCBluetoothAddress::invalid());
}

TEST(WCBluetoothAddress, RandomAddressesAreComplete) {
    std::unordered_set<WCBluetoothAddress> seen;
    for (int i = 0; i < 64; ++i) {
        const auto address = WCBluetoothAddress::random();
        EXPECT_EQ(address.dataRepresentation().size(), 6u);
        EXPECT_EQ(address.stringRepresentation().size(), 17u);
        EXPECT_EQ(address.ioBluetoothRepresentation().size(), 17u);
        seen.insert(address);
    }
    EXPECT_GT(seen.size(), 60u);
}

TEST(WCBluetoothAddress, ConcurrentConstructionAgrees) {
    std::vector<std::thread> threads;
    std::vector<WCBluetoothAddress> results(8, WCBluetoothAddress::invalid());
    for (std::size_t i = 0; i < results.size(); ++i) {
        threads.emplace_back([&results, i] {
            for (int n = 0; n < 200; ++n) results[i] = WCBluetoothAddress(std::string_view("12:34:56:78:9a:bc"));
        });
    }
    for (auto& thread : threads) thread.join();
    for (const auto& result : results) EXPECT_EQ(result.stringRepresentation(), "12:34:56:78:9a:bc");
}

TEST(WCBluetoothAddress, KeyedFormKeepsStoredTextsUnchecked) {
    const WCBluetoothAddress address(kAABB);
    const Value value = Coding::toValue(address);
    EXPECT_EQ(value.dictionaryValue()->keys(),
              (std::vector<std::string>{"dataRepresentation", "ioBluetoothRepresentation", "stringRepresentation", "lsb"}));
    EXPECT_EQ(Coding::fromJSON<WCBluetoothAddress>(Coding::toJSON(address)), address);

    Value mismatched = value;
    mismatched.dictionaryValue()->set("stringRepresentation", "11:22:33:44:55:66");
    const auto decoded = Coding::fromValue<WCBluetoothAddress>(mismatched);
    EXPECT_EQ(decoded.stringRepresentation(), "11:22:33:44:55:66");
    EXPECT_NE(decoded, address);

    mismatched.dictionaryValue()->remove("lsb");
    EXPECT_THROW((void)Coding::fromValue<WCBluetoothAddress>(mismatched), Coding::DecodingError);
}
