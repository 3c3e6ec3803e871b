#pragma once

// Ready-made sample records for interface previews and debugging: batteries,
// a headset of any catalogued model, two fixed sample headsets, this Mac, a
// copy of a device with other bud states, and the product identifier of a
// model text. Plain values: nothing here touches Bluetooth, the settings or
// the network.
//
//   const Device headset = fakeHeadset({.id = "A", .pid = 8228, .name = "Pro", .paired = true,
//                                       .batteries = {fakeChargingCase(0.5, true)}}, *knowledge);
//   const Device& pro = fakeZorPodsPro(*knowledge);   // made once per process

#include "WexFoundation/Device/Battery.hpp"
#include "WexFoundation/Device/BudState.hpp"
#include "WexFoundation/Device/Device.hpp"
#include "WexFoundation/Device/HeadsetStatus.hpp"
#include "WexFoundation/Knowledge/DeviceKnowledgeManager.hpp"

#include "WexBase/Data.hpp"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace WexCore {

// A battery at the named position with the level (a fraction from 0 to 1)
// and the charging flag.
WexFoundation::Battery fakeMain(double level, bool charging);
WexFoundation::Battery fakeLeftBud(double level, bool charging);
WexFoundation::Battery fakeRightBud(double level, bool charging);
WexFoundation::Battery fakeChargingCase(double level, bool charging);

struct FakeHeadsetArguments {
    std::string id;
    std::int64_t pid = 0;
    std::string name;
    bool paired = false;
    std::int64_t colorCode = 0;
    std::vector<WexFoundation::Battery> batteries{};
    bool caseLidClosed = false;
    WexFoundation::HeadsetStatus status{};
    WexFoundation::Device::AudioState audioState = WexFoundation::Device::AudioState::idle;
    WexBase::Data address{};
    bool connectedToHost = false;
};

// A local headset record of the catalogued product `pid`: model
// "Device1,<pid>" as the knowledge makes it effective, brand and marketing
// name from the catalogue, the batteries as given, noise cancellation, both
// buds in ear. It has a charging case when the catalogue gives the product
// one and a chargingCase battery is given; its light is white when not
// paired, else green or orange after the levels of the case and the buds.
// A pid the catalogue does not hold is a programming error: the process
// stops. Pass only identifiers the code itself supplies, never one read from
// outside input.
WexFoundation::Device fakeHeadset(const FakeHeadsetArguments& arguments,
                                  WexFoundation::DeviceKnowledgeManager& knowledge);

// "Sample ZorPods Pro" (8228; both buds and the case full) and "Sample
// ZorPods Max" (8202; one main battery), each built once per process on
// first use, with the knowledge of that first call and a fresh random id.
const WexFoundation::Device& fakeZorPodsPro(WexFoundation::DeviceKnowledgeManager& knowledge);
const WexFoundation::Device& fakeZorPodsMax(WexFoundation::DeviceKnowledgeManager& knowledge);

// A local host record of this Mac: brand "Dovez", marketing name "Mac",
// paired and connected.
WexFoundation::Device fakeHostMac(std::string id, std::string model, std::optional<std::string> name,
                                  std::vector<WexFoundation::Battery> batteries, WexBase::Data address);

// A copy of the device with both bud-state sets replaced.
WexFoundation::Device withBudState(const WexFoundation::Device& device, std::set<WexFoundation::BudState> inEar,
                                   std::set<WexFoundation::BudState> inCase);

// The product identifier of a model text: the decimal number after the last
// "," of a text containing "Device1,"; otherwise that of the identifier of a
// model whose name in the knowledge's models table contains the text (first
// in identifier order), followed through further names. None for a number
// out of range, a text no name contains, or a search that comes back to a
// text it has already searched.
std::optional<std::int64_t> debug_headsetPID(WexFoundation::DeviceKnowledgeManager& knowledge, const std::string& text);

} // namespace WexCore
