#pragma once

// One controller's HID connection: its identity (vendor, product, serial
// number — the address — and the largest input report of its descriptor),
// its power source, and, once activated with a handler, its input reports
// from the hidraw node, read on a thread of the client's own. Output and
// feature reports go to the same node.
//
// GUARANTEES
// - The handler runs on the reading thread, one report at a time, with the
//   report id (the first byte of numbered reports, else 0) and the bytes as
//   read; no report reaches it after invalidate() returns.
// - The handler may destroy the client: the reading thread then ends once
//   the handler returns, touching nothing of the destroyed client.
// - invalidate() (once activated, once) stops reading and withdraws the
//   power source; destroying the client invalidates it.
// - A node the process may not open (EACCES) is logged once per node.
//
//   HIDDeviceClient client(device, context);
//   client.activate([](std::uint32_t id, std::span<const std::uint8_t> report) { ... });

#include "classic-service/HID/PowerSourcePublisher.hpp"

#include "platform/log/Logger.hpp"
#include "platform/power/HIDDevices.hpp"
#include "platform/power/HIDRawDevice.hpp"
#include "platform/posix/WakeEvent.hpp"

#include "WexBase/Error.hpp"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <thread>

namespace ClassicPeerAgent {

// How clients reach their device nodes: HIDRawDevice::open by default; tests
// hand in a socket.
using HIDRawOpener = std::function<platform::power::HIDRawDevice(const std::filesystem::path& node)>;

class HIDDeviceClient {
public:
    using ReportHandler = std::function<void(std::uint32_t reportID, std::span<const std::uint8_t> report)>;

    // Thrown by the constructor for a device without vendor, product, serial
    // number or input report size.
    class MissingPropertiesError : public WexBase::Error {
    public:
        MissingPropertiesError() : WexBase::Error("Missing vendor ID, product ID and/or serial number property.") {}
    };

    HIDDeviceClient(platform::power::HIDDevice device, platform::power::PublishedPowerSources& sources,
                    HIDRawOpener open = {});
    ~HIDDeviceClient();
    HIDDeviceClient(const HIDDeviceClient&) = delete;
    HIDDeviceClient& operator=(const HIDDeviceClient&) = delete;

    // The first call activates: with a handler, the device node is opened
    // and read (false when it cannot be opened); without one, reports are
    // not read (a kernel driver speaks for the device). Later calls do nothing.
    bool activate(ReportHandler onInputReportReceived);
    void invalidate();

    // Sends an output report. Throws platform::posix::PosixError with the
    // errno (ENODEV before a node is open).
    void setReport(std::span<const std::uint8_t> report) const;
    // Fills `buffer` with a feature report (first byte its id). Throws
    // platform::posix::PosixError with the errno (ENODEV before a node is open).
    void getFeatureReport(std::span<std::uint8_t> buffer) const;

    const platform::power::HIDDevice& device() const { return device_; }
    const platform::power::ReportLayout& layout() const { return layout_; }
    PowerSourcePublisher& powerSource() { return powerSource_; }
    bool isActivated() const { return activated_; }
    bool isInvalidated() const { return invalidated_; }

private:
    // What the reading thread uses, shared with it: a client destroyed from
    // its own handler leaves the thread a live state to end on.
    struct Reading;
    static void read(Reading& reading);

    const platform::log::Logger logger_;
    const platform::power::HIDDevice device_;
    const platform::power::ReportLayout layout_;
    const HIDRawOpener open_;
    PowerSourcePublisher powerSource_;
    std::shared_ptr<platform::power::HIDRawDevice> node_;
    std::shared_ptr<Reading> reading_;
    std::thread reader_;
    std::atomic<bool> activated_ = false;
    std::atomic<bool> invalidated_ = false;
};

} // namespace ClassicPeerAgent
