/*
 * Exercises a parser that copies advertisement payloads into fixed-size records, and the accessors
 * that unpack those records. The input is a company identifier of two bytes followed by elements,
 * each a type byte, a length byte and a payload. Pairing data comes from a first element of type
 * 0x07, while case data may also sit in a second element behind one of type 0x12. Records are
 * filled with a marker byte before parsing, so the tests can tell that refused input leaves them
 * untouched.
 */
#include "WexFoundation/Device/WCProximityPairingParser.hpp"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

using namespace WexFoundation;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Company identifier, then one element of the given type and payload.
Bytes element(std::uint8_t type, const Bytes& payload) {
    // The length must fit one byte, so payloads may not exceed 255 bytes. A payload of 1, 2, 3
    // with type 0x07 gives 4C 00 07 03 01 02 03.
    Bytes bytes = {0x4C, 0x00, type, static_cast<std::uint8_t>(payload.size())};
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return bytes;
}

// Consecutive values make a copy from the wrong offset visible: counting(7, 0x21) gives 0x21 to
// 0x27.
Bytes counting(std::size_t count, std::uint8_t first = 1) {
    Bytes bytes(count);
    std::iota(bytes.begin(), bytes.end(), first);
    return bytes;
}

Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A Find My element of the given length followed by a raw second element.
Bytes findMy(std::size_t findMyLength, const Bytes& rest) {
    // The first length byte does not cover the rest, which is what makes it a second element.
    // findMy(2, {0x07, 0x00}) gives 4C 00 12 02 EE EE 07 00.
    return concat(element(0x12, Bytes(findMyLength, 0xEE)), rest);
}

// The marker differs from zero, so an untouched record can be told from a cleared one.
ppairmfg sentinelRecord() {
    ppairmfg record;
    record.bytes.fill(0xAB);
    return record;
}

casemfg sentinelCase() {
    casemfg record;
    record.bytes.fill(0xAB);
    return record;
}

} // namespace

TEST(WCProximityPairingParser, ProximityPairingPayloads) {
    const WCProximityPairingParser parser;
    // The length column is the value of the element's length byte, so bytes trailing after the
    // element do not count. For refused input it is not checked.
    const struct {
        const char* name;
        Bytes data;
        bool accepted;
        std::size_t length;
    } cases[] = {
        {"too short for a header", {0x4C, 0x00, 0x07}, false, 0},
        {"zero length", {0x4C, 0x00, 0x07, 0x00}, false, 0},
        {"length past the end", {0x4C, 0x00, 0x07, 0x01}, false, 0},
        {"length one past the end", {0x4C, 0x00, 0x07, 0x04, 1, 2, 3}, false, 0},
        {"big-endian company", {0x00, 0x4C, 0x07, 0x01, 0x01}, false, 0},
        {"other company", {0x4D, 0x00, 0x07, 0x01, 0x01}, false, 0},
        {"find my type", element(0x12, counting(16)), false, 0},
        {"length 255 past the end", {0x4C, 0x00, 0x07, 0xFF, 1, 2, 3}, false, 0},
        {"short payload", element(0x07, counting(3)), true, 3},
        {"exact payload", element(0x07, counting(16)), true, 16},
        {"long payload", element(0x07, counting(27)), true, 27},
        {"trailing bytes", concat(element(0x07, counting(16)), {9, 9, 9}), true, 16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto record = sentinelRecord();
        std::size_t length = 0;
        EXPECT_EQ(parser.parseMFGData(c.data, &record, &length), c.accepted);
        if (!c.accepted) {
            EXPECT_EQ(record, sentinelRecord());
            continue;
        }
        // The full payload length is reported even when it exceeds what the record holds.
        EXPECT_EQ(length, c.length);
        for (std::size_t i = 0; i < ppairmfg::size; ++i) {
            // The payload starts at offset 4, after company, type and length. With a 3-byte
            // payload, bytes 0 to 2 are copied and the others must be zero, so the marker has to
            // be overwritten as well.
            EXPECT_EQ(record.bytes[i], i < c.length ? c.data[4 + i] : 0) << "byte " << i;
        }
    }
    EXPECT_FALSE(parser.parseMFGData(element(0x07, counting(16)), nullptr));
}

TEST(WCProximityPairingParser, ChargingCasePayloads) {
    const WCProximityPairingParser parser;
    // Exactly as many bytes as the case record holds, so longer payloads must yield these seven
    // and drop what follows.
    const Bytes seven = counting(7, 0x21);
    // Each input goes to both entry points. The general one takes a direct 0x07 element or one
    // behind 0x12; the Find My one takes only the second form. In the case whose length hides the
    // rest, the first length is 9 and swallows the inner element, so no second one remains.
    const struct {
        const char* name;
        Bytes data;
        bool accepted;
        bool acceptedAsFindMy;
    } cases[] = {
        {"0x07 with 7 bytes", element(0x07, seven), true, false},
        {"0x07 with 16 bytes", element(0x07, concat(seven, counting(9))), true, false},
        {"0x07 with 6 bytes", element(0x07, counting(6)), false, false},
        {"0x12 then 0x07 with 7", findMy(2, concat({0x07, 0x07}, seven)), true, true},
        {"0x12 then 0x07 with 8", findMy(2, concat({0x07, 0x08}, concat(seven, {0x99}))), true, true},
        {"0x12 then 0x07 with 6", findMy(2, concat({0x07, 0x06}, counting(6))), false, false},
        {"0x12 then another type", findMy(2, concat({0x08, 0x07}, seven)), false, false},
        {"0x12 then zero length", findMy(2, {0x07, 0x00}), false, false},
        {"0x12 then length past the end", findMy(2, concat({0x07, 0x08}, seven)), false, false},
        {"0x12 without second header", findMy(2, {}), false, false},
        {"0x12 with half a second header", findMy(2, {0x07}), false, false},
        {"0x12 with length 255 past the end", findMy(2, concat({0x07, 0xFF}, seven)), false, false},
        {"0x12 whose length hides the rest", element(0x12, concat({0x07, 0x07}, seven)), false, false},
        {"other type", element(0x10, seven), false, false},
        {"bad header", {0x4C, 0x00, 0x12, 0x09, 0x00, 0x00, 0x07}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto record = sentinelCase();
        EXPECT_EQ(parser.parseChargingCaseData(c.data, &record), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(Bytes(record.bytes.begin(), record.bytes.end()), seven);
        } else {
            EXPECT_EQ(record, sentinelCase());
        }
        auto findMyRecord = sentinelCase();
        // A separate record is used, so the result of the first parser cannot hide a write by the
        // second.
        EXPECT_EQ(parser.parseChargingCaseFindMyData(c.data, &findMyRecord), c.acceptedAsFindMy);
        if (!c.acceptedAsFindMy) {
            EXPECT_EQ(findMyRecord, sentinelCase());
        }
    }
    EXPECT_FALSE(parser.parseChargingCaseData(element(0x07, seven), nullptr));
    EXPECT_FALSE(parser.parseChargingCaseFindMyData(findMy(2, concat({0x07, 0x07}, seven)), nullptr));
}

TEST(WCProximityPairingParser, FindMyGoesThroughTheOverridableCaseParser) {
    // The plain parser accepts the same layout in the test above, so a refusal here must come from
    // the override. The Find My parser therefore has to call parseChargingCaseData virtually.
    struct Refusing : WCProximityPairingParser {
        bool parseChargingCaseData(Bytes, casemfg*) const override { return false; }
    };
    const Refusing parser;
    casemfg record;
    const Bytes data = findMy(2, concat({0x07, 0x07}, counting(7)));
    EXPECT_FALSE(parser.parseChargingCaseFindMyData(data, &record));
}

TEST(WCProximityPairingParser, NeverReadsPastTheBuffer) {
    // Each prefix of valid buffers is copied into its own heap block, so the
    // address sanitizer catches any read past its end.
    const WCProximityPairingParser parser;
    for (const auto& full : {element(0x07, counting(27)), findMy(3, concat({0x07, 0x09}, counting(9)))}) {
        // Runs from the empty buffer up to and including the complete one, so a cut falls within
        // the header, within each payload and at each element boundary.
        for (std::size_t size = 0; size <= full.size(); ++size) {
            const Bytes prefix(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(size));
            ppairmfg record;
            casemfg caseRecord;
            (void)parser.parseMFGData(prefix, &record);
            (void)parser.parseChargingCaseData(prefix, &caseRecord);
            (void)parser.parseChargingCaseFindMyData(prefix, &caseRecord);
        }
    }
}

TEST(ppairmfg, FieldsAndFlags) {
    ppairmfg record;
    // The product ID is little-endian: 0x0E, 0x20 reads as 0x200E. Byte 0x5A holds the right level
    // in its low half (0xA) and the left in its high half (5). In the three battery bytes near the
    // end, the top bit is the status and the lower seven bits are the level, so 0x80 | 55 reads as
    // level 55, status 1.
    record.bytes = {200, 0x0E, 0x20, 0xE1, 0x5A, 0x37, 0x25, 0x11, 0x02, 0x03,
                    0x80 | 55, 90, 0x80 | 100, 0xAA, 0xBB, 0xCC};
    EXPECT_EQ(record.pid(), 0x200E);
    EXPECT_EQ(record.batteryR(), 0xA);
    EXPECT_EQ(record.batteryL(), 0x5);
    EXPECT_EQ(record.batteryC(), 0x7);
    EXPECT_EQ(record.unknown1(), 0x3);
    EXPECT_EQ(record.caseState1(), 5);
    EXPECT_EQ(record.caseState2(), 2);
    EXPECT_EQ(record.primaryBatteryLevel(), 55);
    EXPECT_EQ(record.primaryBatteryStatus(), 1);
    EXPECT_EQ(record.secondaryBatteryLevel(), 90);
    EXPECT_EQ(record.secondaryBatteryStatus(), 0);
    EXPECT_EQ(record.caseBattery(), 100);
    EXPECT_EQ(record.caseStatus(), 1);
    EXPECT_EQ(record.hostLSB(), (std::array<std::uint8_t, 3>{0xAA, 0xBB, 0xCC}));
    EXPECT_TRUE(record.isOutOfBoxMode() && record.isChargingCaseAvailable() && record.isLeftBudPrimary() &&
                record.isSecondaryBudAvailable());
    // 0x1E is 0xE1 with every bit inverted, so all four flags must turn from true to false.
    record.bytes[3] = 0x1E;
    EXPECT_FALSE(record.isOutOfBoxMode() || record.isChargingCaseAvailable() || record.isLeftBudPrimary() ||
                 record.isSecondaryBudAvailable());

    casemfg caseRecord;
    // The product ID sits at the same offset as in the pairing record, but the primary battery is
    // byte 4 and the case battery byte 6, with the same split into status bit and level.
    caseRecord.bytes = {1, 0x0E, 0x20, 4, 0x80 | 10, 20, 0x80 | 30};
    EXPECT_EQ(caseRecord.pid(), 0x200E);
    EXPECT_EQ(caseRecord.primaryBatteryLevel(), 10);
    EXPECT_EQ(caseRecord.primaryBatteryStatus(), 1);
    EXPECT_EQ(caseRecord.caseBattery(), 30);
    EXPECT_EQ(caseRecord.caseStatus(), 1);
}

TEST(ppairmfg, DebugDescription) {
    ppairmfg record;
    // Numbers print in decimal, so 0x200E appears as 8206 and 0x21 as 33. The case states are the
    // exception: the 5 in byte 0x05 prints in binary as 101.
    record.bytes = {7, 0x0E, 0x20, 0x21, 0x5A, 0x37, 0x05, 0x11, 2, 3, 0x80 | 55, 90, 100, 0xAA, 0xBB, 0xCC};
    EXPECT_EQ(record.debugDescription(),
              "ProximityPairingAdvertisement(\n"
              "    state: 7,\n"
              "    pid: 8206,\n"
              "    status: 33,\n"
              "    batteryR: 10,\n"
              "    batteryL: 5,\n"
              "    batteryC: 7,\n"
              "    caseState1: 101,\n"
              "    caseState2: 0,\n"
              "    colorCode: 17,\n"
              "    audioState: 2,\n"
              "    unknown2: 3,\n"
              "    primaryBatteryLevel: 55,\n"
              "    primaryBatteryStatus: 1,\n"
              "    secondaryBatteryLevel: 90,\n"
              "    secondaryBatteryStatus: 0,\n"
              "    caseBattery: 100,\n"
              "    caseStatus: 0\n"
              ")");
}
