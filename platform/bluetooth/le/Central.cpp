/*
 * Converts radio states to and from their names, decides which manufacturer data a scan request
 * lets through, and passes Find My lists to observers in memory.
 */
#include "platform/bluetooth/le/Central.hpp"

#include "platform/bluetooth/detail/Subscribers.hpp"

#include <array>
#include <utility>

namespace platform::bluetooth::le {

namespace {

// Both conversions search this table, so a state without a row would read as "unknown".
constexpr std::array<std::pair<CentralState, const char*>, 6> kStateNames{{
    {CentralState::unknown, "unknown"},
    {CentralState::resetting, "resetting"},
    {CentralState::unsupported, "unsupported"},
    {CentralState::unauthorized, "unauthorized"},
    {CentralState::poweredOff, "poweredOff"},
    {CentralState::poweredOn, "poweredOn"},
}};

} // namespace

std::string rawValue(CentralState state) {
    for (const auto& [value, name] : kStateNames) {
        if (value == state) return name;
    }
    return "unknown";
}

// Matches exactly, including case; other text gives no value rather than the unknown state.
std::optional<CentralState> centralStateFromRawValue(std::string_view text) {
    for (const auto& [value, name] : kStateNames) {
        if (text == name) return value;
    }
    return std::nullopt;
}

bool accepts(const ScanRequest& request, const WexBase::Data& manufacturerData) {
    // Comes before the size check, so that advertisers with empty data pass too.
    if (request.everyAdvertiser) return true;
    if (manufacturerData.size() < 3 || manufacturerData[0] != 0x4C || manufacturerData[1] != 0x00) return false;
    const auto type = manufacturerData[2];
    if (type == 0x07) return true;
    // Data starting 4C 00 12 depends on acceptFindMy alone; acceptOtherTypes does not let it in.
    if (type == 0x12) return request.acceptFindMy;
    return request.acceptOtherTypes;
}

struct MemoryFindMySource::State {
    detail::Subscribers<std::vector<FindMyPeripheral>> observers;
};

MemoryFindMySource::MemoryFindMySource() : state_(std::make_unique<State>()) {}
MemoryFindMySource::~MemoryFindMySource() = default;

WexBase::Cancellable MemoryFindMySource::observe(std::function<void(const std::vector<FindMyPeripheral>&)> handler) {
    return state_->observers.add(std::move(handler));
}

void MemoryFindMySource::publish(const std::vector<FindMyPeripheral>& peripherals) { state_->observers.send(peripherals); }

} // namespace platform::bluetooth::le
