#pragma once

// A hardware report the tests script, the report of one device, and a
// record's identity as one comparable value.

#include "classic-service/Profiles/ClassicDeviceProfileDatabase.hpp"
#include "classic-service/Profiles/ProfileReportSource.hpp"

#include "WexClassic/Records/BluetoothClassicDeviceData.hpp"
#include "WexFoundation/Knowledge/DeviceKnowledgeManager.hpp"
#include "WexBase/UnfairLock.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace ClassicPeerAgentTesting {

// A record's vendor, vendor source and product, compared at once.
struct Identity {
    std::uint16_t vendorID;
    std::uint8_t source;
    std::int64_t productID;
    friend bool operator==(const Identity&, const Identity&) = default;
};
inline Identity identityOf(const WexClassic::BluetoothClassicDeviceData& record) {
    return {record.vendorID, record.vendorIDSource, record.productID};
}

// A hardware report the test sets; counts its reads.
class ScriptedReport final : public ClassicPeerAgent::ProfileReportSource {
public:
    std::optional<WexBase::Data> readReport() override {
        ++reads;
        WexBase::UnfairLockGuard guard(lock_);
        if (!text_) return std::nullopt;
        return WexBase::Data(text_->begin(), text_->end());
    }
    void set(std::optional<std::string> json) {
        WexBase::UnfairLockGuard guard(lock_);
        text_ = std::move(json);
    }
    std::atomic<int> reads{0};

private:
    WexBase::UnfairLock lock_;
    std::optional<std::string> text_ WEX_GUARDED_BY(lock_);
};

// The report of one device with a firmware version.
inline std::string reportOfOneDevice(const std::string& address, const std::string& firmware) {
    return R"({"SPBluetoothDataType":[{"device_connected":[{"Buds":{"device_address":")" + address +
           R"(","device_firmwareVersion":")" + firmware + R"(","device_serialNumber":"SN1","device_vendorID":"0x004C",)" +
           R"("device_productID":"0x200E"}}]}]})";
}

// A profile database whose report is missing and whose catalogue is empty:
// every fetch answers no profile.
inline std::shared_ptr<ClassicPeerAgent::ClassicDeviceProfileDatabase> reportlessProfiles() {
    return ClassicPeerAgent::ClassicDeviceProfileDatabase::create(
        {.source = std::make_shared<ScriptedReport>(),
         .knowledge = std::make_shared<WexFoundation::InMemoryDeviceKnowledgeManager>()});
}

} // namespace ClassicPeerAgentTesting
