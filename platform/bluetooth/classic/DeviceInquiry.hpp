#pragma once

// One timed search for nearby devices (BlueZ discovery), reporting every
// device it hears:
//
//   auto inquiry = backend.makeInquiry();
//   inquiry->setDelegate(discovery);
//   inquiry->setInquiryLength(30);
//   inquiry->setSearchType(3);
//   if (auto status = inquiry->start(); status != 0) ...   // not started
//   inquiry->stop();                                       // ends it early
//
// GUARANTEES
// - Delegate calls may arrive on any thread (the receiver moves them to its
//   own queue); the delegate is held weakly.
// - A started inquiry ends with exactly one deviceInquiryComplete: status 0
//   when its length ran out, aborted after stop(), another status when the
//   stack failed it.
// - stop() ends only a search this inquiry started; a search of another
//   client of the adapter goes on.

#include "platform/bluetooth/BluezRecords.hpp"

#include <cstdint>
#include <memory>

namespace platform::bluetooth::classic {

class DeviceInquiryDelegate {
public:
    virtual ~DeviceInquiryDelegate() = default;
    virtual void deviceInquiryStarted() = 0;
    // A device new to this inquiry, or one whose signal strength changed.
    virtual void deviceInquiryDeviceFound(const BluezDevice& device) = 0;
    virtual void deviceInquiryComplete(std::int32_t status, bool aborted) = 0;
};

// Status numbers of an inquiry that did not start or ended badly.
namespace inquiryStatus {
inline constexpr std::int32_t success = 0;
inline constexpr std::int32_t aborted = 1;
// The adapter is off or missing, or there is no bus (BluezCallError `notReady`).
inline constexpr std::int32_t notReady = 3;
inline constexpr std::int32_t inProgress = 12;
inline constexpr std::int32_t failed = 13;
} // namespace inquiryStatus

class DeviceInquiry {
public:
    virtual ~DeviceInquiry() = default;
    virtual void setDelegate(std::weak_ptr<DeviceInquiryDelegate> delegate) = 0;
    virtual void setInquiryLength(std::uint32_t seconds) = 0;
    // 1 classic devices, 2 LE devices, 3 both.
    virtual void setSearchType(std::uint32_t searchType) = 0;
    // 0 once the search runs, else a status.
    virtual std::int32_t start() = 0;
    virtual void stop() = 0;
};

} // namespace platform::bluetooth::classic
