#pragma once

// The batteries of Dovez's own HID accessories (keyboards, mice, trackpads):
// the latest reading per Bluetooth address, the owner told of each new or
// changed one, and device records enriched from them.
//
// On Linux a "service" is one HID battery the kernel's input layer publishes
// ("hid-<uniq>-battery" below the power-supply root) whose HID parent is one
// of Dovez's (DovezHIDServices.hpp); it is named by its folder. Activation
// follows the power-supply events of udev ("add" and "change" read the supply
// again, "remove" forgets which supply stood for the address; the reading
// stays) and reads every supply once.
//
// Everything but activate() and liveDeviceData() runs on the
// "ClassicDeviceData" queue, which is also the owner's: dataByAddress, the
// followed supplies and deviceDataChanged need no lock.
//
// stop() ends the following of udev and waits for the events already queued;
// nothing follows the supplies again after it.
//
//   auto repository = WCDovezHIDRepository::create({.queue = classicData});
//   repository->deviceDataChanged = [](const WCDovezHIDDeviceData& reading) { ... };
//   repository->activate();
//   ... on the queue: repository->apply(record);
//   repository->stop();

#include "classic-service/HID/KernelDeviceEvents.hpp"
#include "classic-service/HID/WCDovezHIDDeviceData.hpp"

#include "WexClassic/Records/BluetoothClassicDeviceData.hpp"
#include "WexFoundation/Device/ClassicAccessoryCategory.hpp"
#include "WexFoundation/Logging/DiskLog.hpp"
#include "platform/dispatch/DispatchQueue.hpp"

#include "WexBase/Data.hpp"
#include "WexBase/Error.hpp"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace ClassicPeerAgent {

class WCDovezHIDRepository : public std::enable_shared_from_this<WCDovezHIDRepository> {
public:
    using Record = WexClassic::BluetoothClassicDeviceData;
    // A service: the folder of its power supply.
    using Service = std::filesystem::path;

    // Why one service gave no reading.
    class DataError : public WexBase::Error {
    public:
        enum class Case { kernel, propertyRead, unsupportedTransport, dictionaryCast, debugHIDFilter };

        // The supply's files could not be read.
        static DataError kernel(const std::string& description);
        static DataError propertyRead(const WCDovezHIDDeviceData::InitError& error);
        static DataError unsupportedTransport(const std::string& transport, const std::string& product);
        static DataError dictionaryCast();
        static DataError debugHIDFilter();

        Case kind() const { return kind_; }
        // Unsupported transports and the debug filter are not worth a log line.
        bool isLogged() const { return kind_ != Case::unsupportedTransport && kind_ != Case::debugHIDFilter; }

    private:
        DataError(Case kind, std::string description) : WexBase::Error(std::move(description)), kind_(kind) {}
        Case kind_;
    };

    struct Options {
        // The kernel's power supplies.
        std::filesystem::path supplyRoot = "/sys/class/power_supply";
        // udev's events when empty.
        KernelDeviceEvents events{};
        // The classic device data queue; required.
        std::optional<platform::dispatch::DispatchQueue> queue{};
    };

    // Throws std::invalid_argument without a queue.
    static std::shared_ptr<WCDovezHIDRepository> create(Options options);

    // Follows the supplies' events and reads every supply on the queue. A
    // second call only logs, unless the events could not be followed before.
    void activate();
    // Ends the following of udev's events, then waits for the events and
    // reads already queued (call it off the queue). activate() does nothing after.
    void stop();
    // Reads every supply again now (on the queue), following none anew.
    void refresh();
    // Reads `service` and records its reading; tells the owner when it is new
    // or differs from the one held for its address.
    void handleService(const Service& service, bool armInterest);
    // One service's reading, read now. Throws DataError; a folder that is
    // not a HID battery of Dovez's fails with dictionaryCast.
    WCDovezHIDDeviceData readDeviceData(const Service& service) const;
    // The reading of the supply whose address is the record's, read now
    // from sysfs (the held readings are neither read nor changed).
    std::optional<WCDovezHIDDeviceData> liveDeviceData(const Record& record) const;
    // Fills the record's battery, name and category from the readings: live
    // for keyboards, mice and trackpads, else from the held reading.
    void apply(Record& record) const;

    // The keyboard, mouse or trackpad category a product name contains, in that order.
    static std::optional<WexFoundation::ClassicAccessoryCategory> productCategory(std::string_view product);

    // The latest reading of each address; entries are replaced, never removed.
    const std::map<WexBase::Data, WCDovezHIDDeviceData>& dataByAddress() const { return dataByAddress_; }
    // The supply followed for each address.
    const std::map<WexBase::Data, Service>& interestNotifications() const { return interestNotifications_; }

    std::function<void(const WCDovezHIDDeviceData&)> deviceDataChanged = [](const WCDovezHIDDeviceData&) {};

private:
    explicit WCDovezHIDRepository(Options options);

    void handleEvent(const platform::display::DeviceEvent& event);
    void applyLiveData(Record& record) const;
    std::optional<WCDovezHIDDeviceData> readLogged(const Service& service) const;

    const WexFoundation::DiskLog& logger() const;

    const std::filesystem::path supplyRoot_;
    const KernelDeviceEvents events_;
    const platform::dispatch::DispatchQueue queue_;
    bool matching_ = false; // activated: refresh() may read
    bool stopped_ = false;
    std::optional<WexBase::Cancellable> notification_;
    std::map<WexBase::Data, WCDovezHIDDeviceData> dataByAddress_;
    std::map<WexBase::Data, Service> interestNotifications_;
};

} // namespace ClassicPeerAgent
