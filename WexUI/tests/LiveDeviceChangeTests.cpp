// The live device set's changes as the card takes them: the record before
// and after each event, only when it changed.

#include "WexUI/Coordinator/LiveDeviceChange.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace WexUI {
namespace {

using WexCore::DeviceEventKind;
using WexCore::DeviceFeedEvent;
using WexCore::DeviceFeedKind;
using WexFoundation::Device;

// Feeds short scripts of device events into a live set and compares the changes it reports with
// the expected lines. The builders make events that carry one device, the printer turns an
// optional record into text, and the test gives each case a fresh set, so no record carries over
// from one case to the next.
Device named(std::string id, std::string name) { return Device{.id = std::move(id), .name = std::move(name)}; }

DeviceFeedEvent event(DeviceFeedKind feed, DeviceEventKind kind, Device device) {
    return DeviceFeedEvent{.feed = feed, .event = kind, .devices = {std::move(device)}};
}

// An absent record prints as "none" and a record without a name as "A=", so the two stay distinct
// in the compared lines.
std::string text(const std::optional<Device>& device) { return device ? device->id + "=" + device->name.value_or("") : "none"; }

TEST(LiveDeviceChange, EachEventReportsTheRecordBeforeAndAfterWhenItChanged) {
    const auto headset = DeviceFeedKind::headset;
    const auto accessory = DeviceFeedKind::accessory;
    struct Case {
        const char* what;
        std::vector<DeviceFeedEvent> events;
        std::vector<std::string> reported;
    };
    // In the third case both feeds report A: the headset record replaces the accessory one, and
    // once the headset feed loses A the accessory record comes back. The empty name in that lost
    // event does not reach the report.
    const Case cases[] = {
        {"found, changed, lost",
         {event(headset, DeviceEventKind::found, named("A", "closed")), event(headset, DeviceEventKind::changed, named("A", "open")),
          event(headset, DeviceEventKind::lost, named("A", "open"))},
         {"none -> A=closed", "A=closed -> A=open", "A=open -> none"}},
        {"a repeated record reports nothing",
         {event(headset, DeviceEventKind::found, named("A", "open")), event(headset, DeviceEventKind::changed, named("A", "open"))},
         {"none -> A=open"}},
        {"one feed losing a device another reports",
         {event(accessory, DeviceEventKind::found, named("A", "accessory")),
          event(headset, DeviceEventKind::found, named("A", "headset")), event(headset, DeviceEventKind::lost, named("A", ""))},
         {"none -> A=accessory", "A=accessory -> A=headset", "A=headset -> A=accessory"}},
        {"lost without found reports nothing", {event(headset, DeviceEventKind::lost, named("A", ""))}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WexDeviceFeed feed;
        std::vector<std::string> reported;
        for (const auto& one : c.events) {
            applyReportingChange(feed, one, [&](const std::optional<Device>& previous, const std::optional<Device>& current) {
                EXPECT_EQ(feed.device("A"), current) << "the set holds the change when it is reported";
                reported.push_back(text(previous) + " -> " + text(current));
            });
        }
        EXPECT_EQ(reported, c.reported);
    }
}

} // namespace
} // namespace WexUI
