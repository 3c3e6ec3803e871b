#pragma once

// One timed search for nearby devices (BlueZ discovery), reporting every
// device it hears:
//
//   auto inquiry = backend.makeInquiry();
//   inquiry->setDelegate(discovery);
//   inquiry->setInquiryLength(30);
//   inquiry->setSearchType(3);
//   inquiry->start();                                      // throws InquiryStartError
//   inquiry->stop();                                       // ends it early
//
// GUARANTEES
// - Delegate calls may arrive on any thread (the receiver moves them to its
//   own queue); the delegate is held weakly.
// - A started inquiry ends with exactly one deviceInquiryComplete: success
//   when its length ran out, aborted after stop(), another status when the
//   stack failed it. An inquiry whose start() threw sends none.
// - stop() ends only a search this inquiry started; a search of another
//   client of the adapter goes on.

#include "platform/bluetooth/BluezRecords.hpp"

#include "WexBase/Error.hpp"

#include <cstdint>
#include <memory>
#include <optional>

namespace platform::bluetooth::classic {

// How an inquiry ended. The raw values are the status numbers a pairing
// session's client is told ("Inquiry failed with error code 3."), so they
// never change.
enum class InquiryStatus : std::int32_t {
    success = 0,
    aborted = 1,
    // The adapter is off or missing, or there is no bus (BluezCallError `notReady`).
    notReady = 3,
    inProgress = 12,
    failed = 13,
};

constexpr std::int32_t rawValue(InquiryStatus status) { return static_cast<std::int32_t>(status); }
// The status of a raw value; none for a number that is no case.
std::optional<InquiryStatus> inquiryStatusFromRawValue(std::int32_t raw);
// "success", "aborted", ...
const char* name(InquiryStatus status);

// Why DeviceInquiry::start() did not start a search. Each code has the raw
// value of the matching InquiryStatus, the number the client is told.
class InquiryStartError : public WexBase::Error {
public:
    enum class Code : std::int32_t {
        // No powered adapter, no BlueZ, or no bus.
        notReady = rawValue(InquiryStatus::notReady),
        // BlueZ is already searching for this client, or start() was called
        // before on this inquiry.
        inProgress = rawValue(InquiryStatus::inProgress),
        // Any other error reply, or no reply in time.
        failed = rawValue(InquiryStatus::failed),
    };

    explicit InquiryStartError(Code code);

    Code code() const { return code_; }
    // The code as an inquiry status.
    InquiryStatus status() const { return static_cast<InquiryStatus>(code_); }

private:
    Code code_;
};

class DeviceInquiryDelegate {
public:
    virtual ~DeviceInquiryDelegate() = default;
    virtual void deviceInquiryStarted() = 0;
    // A device new to this inquiry, or one whose signal strength changed.
    virtual void deviceInquiryDeviceFound(const BluezDevice& device) = 0;
    virtual void deviceInquiryComplete(InquiryStatus status, bool aborted) = 0;
};

class DeviceInquiry {
public:
    virtual ~DeviceInquiry() = default;
    virtual void setDelegate(std::weak_ptr<DeviceInquiryDelegate> delegate) = 0;
    virtual void setInquiryLength(std::uint32_t seconds) = 0;
    // 1 classic devices, 2 LE devices, 3 both.
    virtual void setSearchType(std::uint32_t searchType) = 0;
    // Starts the search. Throws InquiryStartError when it does not run.
    virtual void start() = 0;
    virtual void stop() = 0;
};

} // namespace platform::bluetooth::classic
