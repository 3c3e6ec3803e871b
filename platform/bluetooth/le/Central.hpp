#pragma once

// The LE backend that discovery code talks to: the radio's state, scanning,
// advertisement reports and peripheral addresses. Nothing above this layer
// talks to BlueZ itself. Two implementations: BluezCentral (the system bus)
// and ReplayCentral (a recorded or written file on a virtual clock).
//
// GUARANTEES
// - observeState() delivers the current state at once, on the calling
//   thread, then every change, in order.
// - start() is idempotent: a request equal to the current one changes
//   nothing; a different one replaces it. Scanning runs whenever the state is
//   poweredOn and a request is in force; it stops and comes back by itself
//   when the state leaves and regains poweredOn.
// - Reports carry only manufacturer data of company 0x004C whose type byte
//   the request accepts (0x07 always, 0x12 with acceptFindMy, any other with
//   acceptOtherTypes), unless the request asks for every advertiser: then
//   every LE advertisement is reported, whatever its data (manufacturer data
//   may then be empty or of another company).
// - Callbacks of one backend run one at a time on the backend's own thread
//   (for ReplayCentral: the thread that advances its clock). After cancel()
//   of a token returns, its callback is not running and never runs again
//   (cancelling from inside the callback is fine).
//
//   auto central = BluezCentral::create(objectManager);
//   auto state = central->observeState([](CentralState s) { ... });
//   auto reports = central->observeAdvertisements([](const Advertisement& a) { ... });
//   central->start({.aggressive = false});

#include "platform/bluetooth/BluetoothAddress.hpp"
#include "platform/dispatch/Clock.hpp"

#include "WexBase/Cancellable.hpp"
#include "WexBase/Data.hpp"
#include "WexBase/UUID.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace platform::bluetooth::le {

// The radio as the discovery code sees it; the six states of the platform's
// central manager.
enum class CentralState { unknown, resetting, unsupported, unauthorized, poweredOff, poweredOn };

// "unknown", "resetting", "unsupported", "unauthorized", "poweredOff", "poweredOn".
std::string rawValue(CentralState state);
std::optional<CentralState> centralStateFromRawValue(std::string_view text);

struct ScanRequest {
    // Reports as fast as the radio can give them (time-boxed by the backend).
    bool aggressive = false;
    // Never ask the radio for active scanning.
    bool lowPower = false;
    // Peripherals to look for first.
    std::set<WexBase::UUID> priorityIdentifiers{};
    // Also report charging-case Find My advertisements (type 0x12).
    bool acceptFindMy = false;
    // Also report company 0x004C advertisements of any other type.
    bool acceptOtherTypes = false;
    // Report every LE advertisement, whatever it carries, duplicates
    // included; the other filters do not apply.
    bool everyAdvertiser = false;

    friend bool operator==(const ScanRequest&, const ScanRequest&) = default;
};

// Whether a request lets manufacturer data (company identifier in front)
// through; see the guarantees above.
bool accepts(const ScanRequest& request, const WexBase::Data& manufacturerData);

// One advertisement as the discovery code reads it.
struct Advertisement {
    WexBase::UUID peripheral{};
    BluetoothAddress address{};
    AddressType addressType = AddressType::publicAddress;
    // Company identifier first, little-endian (4C 00 for company 0x004C),
    // then the advertised bytes. For every-advertiser requests the data of
    // company 0x004C when present, else of the lowest company, else empty.
    WexBase::Data manufacturerData{};
    // dBm. 0 when the radio gave none; 127 (the radio's "not available")
    // passes through as it came.
    int rssi = 0;
    std::optional<std::string> name{};
    // On the backend's boot-time clock.
    platform::dispatch::Clock::TimePoint receivedAt{};
    // A repeat of the last advertisement to say the peripheral is still
    // there, not a new advertisement.
    bool isRefresh = false;

    friend bool operator==(const Advertisement&, const Advertisement&) = default;
};

struct PeripheralAddress {
    BluetoothAddress address{};
    AddressType type = AddressType::publicAddress;
    friend bool operator==(const PeripheralAddress&, const PeripheralAddress&) = default;
};

// A Find My peripheral that the platform knows (a headset's part). BlueZ
// knows none; the interface exists so that tests can inject them.
struct FindMyPeripheral {
    WexBase::UUID identifier{};
    PeripheralAddress address{};
    std::optional<int> partIdentifier{};
    std::optional<WexBase::UUID> beaconIdentifier{};
    std::optional<WexBase::UUID> userIdentifier{};
    std::optional<std::string> name{};
    std::optional<std::string> serialNumber{};
    std::vector<WexBase::UUID> groupMembers{};
    friend bool operator==(const FindMyPeripheral&, const FindMyPeripheral&) = default;
};

class FindMySource {
public:
    virtual ~FindMySource() = default;
    // Each new list of peripherals, in the order the platform gives them.
    virtual WexBase::Cancellable observe(std::function<void(const std::vector<FindMyPeripheral>&)> handler) = 0;
};

// The Linux source: BlueZ offers no Find My peripherals, so it never delivers.
class EmptyFindMySource final : public FindMySource {
public:
    WexBase::Cancellable observe(std::function<void(const std::vector<FindMyPeripheral>&)>) override { return {}; }
};

// A source that tests fill: publish() delivers the list to every observer, on
// the calling thread.
class MemoryFindMySource final : public FindMySource {
public:
    MemoryFindMySource();
    ~MemoryFindMySource() override;
    WexBase::Cancellable observe(std::function<void(const std::vector<FindMyPeripheral>&)> handler) override;
    void publish(const std::vector<FindMyPeripheral>& peripherals);

private:
    struct State;
    std::unique_ptr<State> state_;
};

class Central {
public:
    virtual ~Central() = default;

    virtual WexBase::Cancellable observeState(std::function<void(CentralState)> handler) = 0;
    virtual CentralState state() const = 0;

    // Asks for scanning with these options (see the guarantees above).
    virtual void start(const ScanRequest& request) = 0;
    // Withdraws the request; no report starts after it returns.
    virtual void stop() = 0;
    // A request is in force and the radio is scanning for it.
    virtual bool isScanning() const = 0;

    virtual WexBase::Cancellable observeAdvertisements(std::function<void(const Advertisement&)> handler) = 0;

    // The address behind a peripheral identifier this backend reported and
    // still knows.
    virtual std::optional<PeripheralAddress> address(const WexBase::UUID& peripheral) const = 0;

    virtual FindMySource& findMy() = 0;
};

} // namespace platform::bluetooth::le
