// The limits every value passes where it enters the mobile-device layer: a
// server's output read by the runner, and a device's values read by a server.

#include "WexIMD/Source/Interfaces/IMDResponse.hpp"
#include "WexIMD/Source/Runner/IMDServerRunner.hpp"
#include "WexIMD/Source/Support/IMDRawPlist.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace WexIMD {
namespace {

std::string nestedArrays(std::size_t depth) {
    std::string xml = "<plist version=\"1.0\">";
    for (std::size_t i = 0; i < depth; ++i) xml += "<array>";
    xml += "<integer>1</integer>";
    for (std::size_t i = 0; i < depth; ++i) xml += "</array>";
    return xml + "</plist>";
}

// A binary list holding one date, as a device would send it: seconds since
// 2001 as a big-endian double.
IMDRawPlist deviceDate(double seconds) {
    unsigned char bytes[8 + 9 + 1 + 32] = {'b', 'p', 'l', 'i', 's', 't', '0', '0', 0x33};
    std::uint64_t bits = 0;
    std::memcpy(&bits, &seconds, sizeof bits);
    for (int i = 0; i < 8; ++i) bytes[9 + i] = static_cast<unsigned char>(bits >> (56 - 8 * i));
    bytes[17] = 8;                  // the offset table: one object, at 8
    unsigned char* trailer = bytes + 18;
    trailer[6] = 1;                 // offset width
    trailer[7] = 1;                 // reference width
    trailer[15] = 1;                // one object
    trailer[31] = 17;               // the offset table's place
    plist_t node = nullptr;
    plist_from_bin(reinterpret_cast<const char*>(bytes), sizeof bytes, &node);
    return IMDRawPlist(node);
}

// What the runner makes of a server's output: a reply, or the error reply
// that stands for output it cannot use.
bool parsesAsReply(const std::string& output) {
    const auto reply = IMDParseServerBinaryResponseData("imd_battery", &output, "", 0);
    IMDError error;
    return IMDResponseUnwrap(IMDValue(reply), &error).has_value();
}

TEST(IMDValueLimits, ServerOutputThatWouldEndTheProcessInLibplistIsAnErrorReply) {
    // Nesting deep enough to exhaust the stack of libplist's recursive reader.
    EXPECT_FALSE(parsesAsReply(nestedArrays(100000)));
    // Text holding NUL: libplist's text getter asserts on it.
    const char withNul[] = "<plist><string>a\0</string></plist>";
    EXPECT_FALSE(parsesAsReply(std::string(withNul, sizeof withNul - 1)));
    EXPECT_FALSE(IMDParsePropertyList(std::string(withNul, sizeof withNul - 1)));

    // The base layer's reader limit holds, and output within it still reads.
    EXPECT_FALSE(IMDParsePropertyList(nestedArrays(513)));
    EXPECT_TRUE(IMDParsePropertyList(nestedArrays(512)));
    const auto reply = *IMDSerializeXMLPropertyList(IMDValue(IMDValue::Dictionary{{"response", IMDValue(7)}}));
    EXPECT_TRUE(parsesAsReply(reply));
}

// libplist keeps whole seconds in 32 bits and turns every date it cannot hold
// into the lowest one (1932-12-13T20:45:52Z); such dates are refused rather
// than passed on as that day.
TEST(IMDValueLimits, DatesOutsideTheFormatAreRefusedBothWays) {
    for (const double seconds : {std::nan(""), 1e300, -1e300, 3e9, -3e9, std::numeric_limits<double>::infinity()}) {
        const auto node = deviceDate(seconds);
        ASSERT_TRUE(node) << seconds;
        EXPECT_FALSE(IMDValueFromRawPlist(node.get())) << seconds;
        EXPECT_FALSE(IMDSerializeXMLPropertyList(IMDValue(IMDDate{seconds}))) << seconds;
    }
    for (const double seconds : {-1.5, 0.0, 790000000.25, 2147483647.0}) {
        const auto value = IMDValueFromRawPlist(deviceDate(seconds).get());
        ASSERT_TRUE(value) << seconds;
        EXPECT_EQ(*value, IMDValue(IMDDate{seconds}));
        EXPECT_TRUE(IMDSerializeXMLPropertyList(IMDValue(IMDDate{seconds}))) << seconds;
    }
}

TEST(IMDValueLimits, DeviceValuesNestAtMostTheCapAndHoldNoNul) {
    auto nested = [](std::size_t depth) {
        IMDRawPlist node(plist_new_string("leaf"));
        for (std::size_t i = 0; i < depth; ++i) {
            IMDRawPlist container(plist_new_dict());
            plist_dict_set_item(container.get(), "level", node.release());
            node = std::move(container);
        }
        return node;
    };
    EXPECT_TRUE(IMDValueFromRawPlist(nested(kIMDMaximumDeviceValueDepth).get()));
    EXPECT_FALSE(IMDValueFromRawPlist(nested(kIMDMaximumDeviceValueDepth + 1).get()));
    EXPECT_FALSE(IMDValueFromRawPlist(nested(30).get()));

    EXPECT_FALSE(IMDSerializeXMLPropertyList(IMDValue(std::string("a\0b", 3))));
}

} // namespace
} // namespace WexIMD
