/*
 * Checks how input records become tap events and which nodes count as candidates, without opening
 * a device. record() and keyBits() build the inputs in memory, and the tests compare the results
 * of the decoder and the policy with fixed expectations, partly through tables of cases.
 */
#include "platform/inputtap/CandidatePolicy.hpp"
#include "platform/inputtap/EvdevDecoder.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

namespace platform::inputtap {
namespace {

input_event record(std::uint16_t type, std::uint16_t code, std::int32_t value) {
    input_event event{};
    event.type = type;
    event.code = code;
    event.value = value;
    return event;
}

// Sets one bit per key code, lowest bit of each byte first: KEY_A is 30, so it lands in byte 3,
// bit 6. The extra byte leaves room for codes up to KEY_CNT.
std::vector<std::uint8_t> keyBits(std::initializer_list<unsigned> keys) {
    std::vector<std::uint8_t> bits(KEY_CNT / 8 + 1, 0);
    for (const unsigned key : keys) bits[key / 8] |= static_cast<std::uint8_t>(1u << (key % 8));
    return bits;
}

TEST(EvdevDecoder, MediaKeysBecomeAuxiliaryControlEvents) {
    struct Case {
        std::uint16_t code;
        std::int32_t value;
        // Empty when decode() must return nothing for the record.
        std::optional<std::uint32_t> data1;
    };
    // Values 1, 2 and 0 are press, repeat and release; anything else is refused. A repeat counts
    // as a key-down with bit 0 set: KEY_VOLUMEDOWN with value 2 gives 1 << 16 | 10 << 8 | 1, or
    // 0x10A01.
    const Case cases[] = {
        {KEY_VOLUMEUP, 1, auxControlData(0, kAuxKeyDown, false)},
        {KEY_VOLUMEDOWN, 2, auxControlData(1, kAuxKeyDown, true)},
        {KEY_BRIGHTNESSUP, 0, auxControlData(2, kAuxKeyUp, false)},
        {KEY_BRIGHTNESSDOWN, 1, auxControlData(3, kAuxKeyDown, false)},
        {KEY_MUTE, 1, auxControlData(7, kAuxKeyDown, false)},
        // Other keys pass undecoded, the host's dedicated codes among them.
        {KEY_A, 1, std::nullopt},
        {144, 1, std::nullopt},
        {KEY_F24, 1, std::nullopt},
        {KEY_VOLUMEUP, 3, std::nullopt},
        {KEY_VOLUMEUP, -1, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.code << " " << c.value);
        const auto event = EvdevDecoder::decode(record(EV_KEY, c.code, c.value), kShiftFlag, 99);
        // Stops the whole test on a mismatch, so the comparison with *c.data1 below never reads an
        // empty optional.
        ASSERT_EQ(event.has_value(), c.data1.has_value());
        if (!event) continue;
        EXPECT_EQ(event->type, TapEventType::systemDefined);
        EXPECT_EQ(event->subtype, kAuxControlButtonsSubtype);
        EXPECT_EQ(event->data1, *c.data1);
        EXPECT_EQ(event->flags, kShiftFlag);
        EXPECT_EQ(event->senderID, 99u);
    }
    // The record type matters as well as the code: the number of KEY_VOLUMEUP under another type
    // is not a key.
    EXPECT_EQ(EvdevDecoder::decode(record(EV_MSC, KEY_VOLUMEUP, 1), 0, 0), std::nullopt);
    EXPECT_EQ(EvdevDecoder::decode(record(EV_SYN, SYN_REPORT, 0), 0, 0), std::nullopt);
}

TEST(EvdevDecoder, ModifiersFromKeyState) {
    EXPECT_EQ(EvdevDecoder::modifierFlags(keyBits({})), 0u);
    // Either side's modifier key sets the flag, and an ordinary key such as KEY_A adds none.
    EXPECT_EQ(EvdevDecoder::modifierFlags(keyBits({KEY_RIGHTSHIFT, KEY_A})), kShiftFlag);
    EXPECT_EQ(EvdevDecoder::modifierFlags(keyBits({KEY_LEFTCTRL, KEY_RIGHTALT, KEY_LEFTMETA})),
              kControlFlag | kAlternateFlag | kCommandFlag);
    // A short bitmap reads as keys up.
    EXPECT_EQ(EvdevDecoder::modifierFlags(std::vector<std::uint8_t>(2, 0xff)), 0u);
}

TEST(EvdevDecoder, SenderIdentifierHashesTheDevice) {
    const input_id keyboard{.bustype = BUS_USB, .vendor = 0x046d, .product = 0xc52b, .version = 1};
    const auto id = EvdevDecoder::senderIdentifier(keyboard, "usb-0000:00:14.0-1/input0");
    EXPECT_NE(id, 0u);
    EXPECT_EQ(id, EvdevDecoder::senderIdentifier(keyboard, "usb-0000:00:14.0-1/input0"));
    // Only the port in the path differs, so two keyboards of the same model on different ports
    // stay distinguishable.
    EXPECT_NE(id, EvdevDecoder::senderIdentifier(keyboard, "usb-0000:00:14.0-2/input0"));
    input_id other = keyboard;
    other.version = 2;   // the version is not part of the identity
    EXPECT_EQ(id, EvdevDecoder::senderIdentifier(other, "usb-0000:00:14.0-1/input0"));
    EXPECT_EQ(EvdevDecoder::senderIdentifier(input_id{}, ""), 0u);
}

TEST(CandidatePolicy, MediaOnlyNodesUnlessTheUserNamesAKeyboard) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bits;
        bool named;
        bool candidate;
    };
    // A media key makes a node a candidate unless it also has ordinary keys such as KEY_A; naming
    // the node lifts only that second bar. The named mouse is therefore still refused, as it has
    // no media key.
    const Case cases[] = {
        {"consumer control", keyBits({KEY_VOLUMEUP, KEY_VOLUMEDOWN, KEY_MUTE, KEY_PLAYPAUSE}), false, true},
        {"video bus", keyBits({KEY_BRIGHTNESSUP, KEY_BRIGHTNESSDOWN, KEY_SWITCHVIDEOMODE}), false, true},
        {"laptop keyboard", keyBits({KEY_A, KEY_Z, KEY_LEFTSHIFT, KEY_VOLUMEUP, KEY_MUTE}), false, false},
        {"keyboard named in media-keys.conf", keyBits({KEY_A, KEY_Z, KEY_VOLUMEUP}), true, true},
        {"mouse", keyBits({BTN_LEFT, BTN_RIGHT}), false, false},
        {"named mouse", keyBits({BTN_LEFT, BTN_RIGHT}), true, false},
        {"power button", keyBits({KEY_POWER}), false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CandidatePolicy::isCandidate(c.bits, c.named), c.candidate) << c.name;
    }
}

TEST(CandidatePolicy, NamedNodesFromTheConfiguration) {
    // Six lines go in and two names come out: the comment, the blank line and the two entries with
    // parent-folder parts are dropped, while surrounding spaces and the carriage return are
    // trimmed. The last line shows that a missing final newline is accepted.
    const auto names = CandidatePolicy::namedNodes(
        "# keyboards whose media keys the tap reads\n"
        "  usb-Vendor_Keyboard-event-kbd \n"
        "\n"
        "../../etc/passwd\n"
        "platform-i8042-serio-0-event-kbd\r\n"
        "..");
    EXPECT_EQ(names, (std::vector<std::string>{"usb-Vendor_Keyboard-event-kbd", "platform-i8042-serio-0-event-kbd"}));
    // One match among a node's several names is enough, and a node without names never matches.
    EXPECT_TRUE(CandidatePolicy::isNamed({"usb-Other-event-kbd", "platform-i8042-serio-0-event-kbd"}, names));
    EXPECT_FALSE(CandidatePolicy::isNamed({"usb-Other-event-kbd"}, names));
    EXPECT_FALSE(CandidatePolicy::isNamed({}, names));
}

} // namespace
} // namespace platform::inputtap
