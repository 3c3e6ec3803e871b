#include "platform/bluetooth/le/ReplayRecorder.hpp"

#include "platform/bluetooth/le/ReplayFormat.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>

namespace platform::bluetooth::le {

using platform::dispatch::Clock;

ReplayRecorder::ReplayRecorder(Central& central, PairedDeviceDirectory* directory, std::ostream& out, Clock& clock)
    : directory_(directory), out_(out), clock_(clock), origin_(clock.now()), random_(std::random_device()()) {
    // The paired set first, so that a replay knows it before any report.
    if (directory_) {
        recordPairedSet();
        tokens_.push_back(directory_->observeChanges([this] { recordPairedSet(); }));
    }
    tokens_.push_back(central.observeState([this](CentralState state) { write(secondsAt(clock_.now()), state); }));
    tokens_.push_back(central.observeAdvertisements([this](const Advertisement& report) {
        if (report.isRefresh) return;
        std::optional<int> rssi;
        if (report.rssi != 0) rssi = report.rssi;
        write(secondsAt(report.receivedAt),
              ReplayAdvertisement{anonymised(report.address), report.addressType, rssi, report.manufacturerData, report.name});
    }));
}

ReplayRecorder::~ReplayRecorder() {
    for (auto& token : tokens_) token.cancel();
}

double ReplayRecorder::secondsAt(Clock::TimePoint time) {
    return std::max(0.0, std::chrono::duration<double>(time - origin_).count());
}

BluetoothAddress ReplayRecorder::anonymised(const BluetoothAddress& address) {
    WexBase::UnfairLockGuard lock(lock_);
    if (const auto found = replacements_.find(address); found != replacements_.end()) return found->second;
    while (true) {
        BluetoothAddress::Bytes bytes{};
        const auto value = random_();
        for (std::size_t index = 0; index < bytes.size(); ++index) bytes[index] = static_cast<std::uint8_t>(value >> (8 * index));
        // The two most significant bits say what kind of random address it is.
        bytes[0] = static_cast<std::uint8_t>((bytes[0] & 0x3F) | (address.bytes()[0] & 0xC0));
        const BluetoothAddress replacement(bytes);
        const bool taken = std::any_of(replacements_.begin(), replacements_.end(),
                                       [&](const auto& entry) { return entry.second == replacement; });
        if (taken) continue;
        replacements_.emplace(address, replacement);
        return replacement;
    }
}

void ReplayRecorder::write(double t, const auto& event) {
    WexBase::UnfairLockGuard lock(lock_);
    last_ = std::max(last_, t);
    out_ << formatReplayLine(ReplayLine{last_, event}) << '\n';
    out_.flush();
}

void ReplayRecorder::recordPairedSet() {
    const auto t = secondsAt(clock_.now());
    std::map<BluetoothAddress, PairedDevice> now;
    for (auto& device : directory_->pairedDevices()) now.emplace(device.address, std::move(device));
    std::vector<ReplayLine> lines;
    {
        WexBase::UnfairLockGuard lock(lock_);
        for (const auto& [address, device] : now) {
            const auto before = paired_.find(address);
            if (before != paired_.end() && before->second == device) continue;
            std::optional<std::string> modalias;
            if (device.vendorId && device.productId) {
                modalias = fmt::format("bluetooth:v{:04X}p{:04X}", *device.vendorId, *device.productId);
            }
            lines.push_back({t, ReplayPaired{address, device.alias, modalias, device.connected}});
        }
        for (const auto& [address, device] : paired_) {
            if (!now.count(address)) lines.push_back({t, ReplayUnpaired{address}});
        }
        paired_ = std::move(now);
    }
    for (auto& line : lines) {
        if (auto* paired = std::get_if<ReplayPaired>(&line.event)) {
            paired->address = anonymised(paired->address);
            write(line.t, *paired);
        } else {
            auto unpaired = std::get<ReplayUnpaired>(line.event);
            unpaired.address = anonymised(unpaired.address);
            write(line.t, unpaired);
        }
    }
}

} // namespace platform::bluetooth::le
