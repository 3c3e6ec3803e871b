// Device stubs from the device list, and connection events from event lines.

#include "ReplyTestSupport.hpp"

#include "mobile-device-client/Device/MobileDevice.hpp"
#include "WexFoundation/Coding/ValueCoding.hpp"

#include <gtest/gtest.h>

namespace WexIMDClient {
namespace {

using namespace Testing;
using WexBase::Value;
using Event = MobileDevice::Event;
using EventType = Event::EventType;
using Type = MobileDevice::ConnectionType;

TEST(MobileDeviceEvent, LinesGiveEventsOrTheFirstFailingCheck) {
    const struct {
        const char* line;
        std::optional<Event> event;
        std::string error;
    } cases[] = {
        {"1,1,X", Event{EventType::connected, "X", Type::USB}, ""},
        {"2,99,X", Event{EventType::disconnected, "X", Type::companion}, ""},
        {"3,2,X", Event{EventType::paired, "X", Type::network}, ""},
        {"1,7,X", Event{EventType::connected, "X", Type::network}, ""},
        {"1,0,X", Event{EventType::connected, "X", Type::network}, ""},
        {"1,-0,X", Event{EventType::connected, "X", Type::network}, ""},
        {"1,+1,X", Event{EventType::connected, "X", Type::USB}, ""},
        {"+1,1,X", Event{EventType::connected, "X", Type::USB}, ""},
        {"1,1,", Event{EventType::connected, "", Type::USB}, ""},
        {"1,-1,X", std::nullopt, "Connection type has wrong value type: \"-1\"."},
        {"1,18446744073709551616,X", std::nullopt, "Connection type has wrong value type: \"18446744073709551616\"."},
        {"0,1,X", std::nullopt, "Invalid event type 0."},
        {"4,1,X", std::nullopt, "Invalid event type 4."},
        {" 1,1,X", std::nullopt, "Event type has wrong value type: \" 1\"."},
        {"x,y,X", std::nullopt, "Event type has wrong value type: \"x\"."},
        {"1,1", std::nullopt, "Invalid device event string: expected 3 components separated by commas, got 2 instead."},
        {"1,1,X,Y", std::nullopt,
         "Invalid device event string: expected 3 components separated by commas, got 4 instead."},
        {"", std::nullopt, "Invalid device event string: expected 3 components separated by commas, got 1 instead."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        if (c.event) {
            EXPECT_EQ(Event::fromEventString(c.line), *c.event);
        } else {
            EXPECT_EQ(thrownText([&] { Event::fromEventString(c.line); }), c.error);
        }
    }
}

TEST(MobileDeviceEvent, DescriptionShowsOnlyTheShortUDID) {
    const Event event{EventType::connected, "00008030-001A2B3C4D5E6F70", Type::USB};
    EXPECT_EQ(event.description(), "<\U0001F50C Connected: 001A2B3C4D5E6F70>");
    EXPECT_EQ((Event{EventType::paired, "short", Type::companion}).description(), "<\U0001F517 Paired: short>");
}

TEST(MobileDeviceStub, DeviceListGivesStubsInOrderOrFailsWhole) {
    const auto item = [](Value udid, Value code) {
        return Value(ReplyDictionary{{"UDID", std::move(udid)}, {"Connection", std::move(code)}});
    };
    const ReplyDictionary list{{"Devices", Value(Value::Array{item("A", 1), item("B", 2), item("A", 99), item("C", 7)})}};
    EXPECT_EQ(MobileDevice::Stub::stubs(list), (std::vector<MobileDevice::Stub>{
                                                   {"A", Type::USB}, {"B", Type::network}, {"A", Type::companion},
                                                   {"C", Type::network}}));
    EXPECT_TRUE(MobileDevice::Stub::stubs({{"Devices", Value(Value::Array{})}}).empty());
    EXPECT_EQ(thrownText([] { MobileDevice::Stub::stubs({}); }), missing("Devices"));
    EXPECT_EQ(thrownText([&] {
                  MobileDevice::Stub::stubs({{"Devices", Value(Value::Array{item("A", 1), item("B", "1")})}});
              }),
              invalid("Connection", "UInt64"));
    EXPECT_EQ(thrownText([&] {
                  MobileDevice::Stub::stubs({{"Devices", Value(Value::Array{Value(ReplyDictionary{{"Connection", 1}})})}});
              }),
              missing("UDID"));
}

TEST(MobileDeviceStub, KeyedFormNeedsBothKeys) {
    const MobileDevice::Stub stub{"A", Type::network};
    const auto coded = WexFoundation::Coding::toValue(stub);
    EXPECT_EQ(coded, Value(ReplyDictionary{{"id", "A"}, {"connectionType", 1}}));
    EXPECT_EQ(WexFoundation::Coding::fromPropertyList<MobileDevice::Stub>(
                  WexFoundation::Coding::toPropertyList(stub, WexBase::PropertyListFormat::binary)),
              stub);
    EXPECT_THROW(WexFoundation::Coding::fromValue<MobileDevice::Stub>(Value(ReplyDictionary{{"id", "A"}})),
                 WexFoundation::Coding::DecodingError);
}

} // namespace
} // namespace WexIMDClient
