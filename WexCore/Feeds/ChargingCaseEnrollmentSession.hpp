#pragma once

// Identifies the smart charging case of one headset. The user opens the
// case, places the buds in it and closes it; the session follows each step
// through LE advertisements (the buds' proximity-pairing ones, the case's
// Find My ones) and, when buds and case all report the buds in a closed case,
// ends with the case record it built from the case's advertisements.
//
// GUARANTEES
// - Everything runs on the main queue (taken at creation): the public
//   operations, the central's callbacks and the deferred start step. phase
//   and stateEntries may be read and subscribed to from any thread; a new
//   subscriber gets the current value, then every value assigned.
// - One central per activation, made when the session first needs it and
//   dropped by invalidate(). States other than poweredOn wait on that central
//   (as long as the user takes: no time-outs); unsupported or unauthorized,
//   or no backend at all, end the run as failed.
// - A bud advertisement counts when its peripheral is one of the headset's
//   identifiers, or when both the peripheral's address and the headset's
//   stored address are known and equal; an unknown address never matches.
// - Case advertisements count only after the first bud entry, only for the
//   headset's case product, and only from one peripheral: the first of the
//   product to show its lid open. When another case of the product also
//   went through the steps (lid opened, then buds in a closed case), the end
//   is failed rather than a guess between the two.
// - Callbacks of a central other than the current one are ignored.
//
//   auto session = ChargingCaseEnrollmentSession::make(description, properties, registry, knowledge, {});
//   auto token = session->phasePublisher().sink([](const auto& phase) { show(phase); });
//   mainQueue().async([session] { session->activate(); });

#include "WexCore/Discovery/WexCentralManager.hpp"
#include "WexCore/Feeds/ChargingCaseEnrollmentPhase.hpp"
#include "WexCore/Feeds/ChargingCaseStateEntry.hpp"
#include "WexFoundation/Concurrency/Published.hpp"
#include "WexFoundation/Knowledge/HeadsetProperties.hpp"
#include "WexFoundation/Logging/DiskLog.hpp"
#include "WexFoundation/Registry/DeviceDescription.hpp"

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace WexFoundation {
class DeviceDescriptionsStorageManager;
class DeviceKnowledgeManager;
}

namespace WexCore {

class ChargingCaseEnrollmentSession final : public CentralManagerDelegate,
                                            public WexCentralManagerDelegate,
                                            public std::enable_shared_from_this<ChargingCaseEnrollmentSession> {
public:
    using HardwareState = ChargingCaseHardwareState;
    using StateEntry = ChargingCaseStateEntry;
    using CentralFactory = std::function<std::shared_ptr<platform::bluetooth::le::Central>()>;

    struct Options {
        // Makes the LE backend of one activation (may throw when there is
        // none); when empty, BlueZ on the system bus with the session's own
        // monitor path (monitorPath).
        CentralFactory makeCentral{};
        // The central manager's deny-list clock; the boot-time clock when null. Copied.
        platform::dispatch::Clock* clock = nullptr;
    };

    // Where the default backend exports its advertisement monitors, apart
    // from the headset feed's.
    static constexpr const char* monitorPath = "/org/wexlo/bluetooth/le/enrollment";
    // The most case peripherals of the product followed at once.
    static constexpr std::size_t maxCasePeripherals = 32;
    static constexpr const char* failureMessage = "Sorry, charging case identification failed. Please try again.";

    // Over the registry that knows the headset's identifiers and the
    // knowledge of the case product's properties (both non-null). Creates
    // no central and starts nothing.
    static std::shared_ptr<ChargingCaseEnrollmentSession> make(
        WexFoundation::DeviceDescription headsetDevice, WexFoundation::HeadsetProperties properties,
        std::shared_ptr<WexFoundation::DeviceDescriptionsStorageManager> deviceDescriptions,
        std::shared_ptr<WexFoundation::DeviceKnowledgeManager> knowledge, Options options);
    ~ChargingCaseEnrollmentSession() override;
    ChargingCaseEnrollmentSession(const ChargingCaseEnrollmentSession&) = delete;
    ChargingCaseEnrollmentSession& operator=(const ChargingCaseEnrollmentSession&) = delete;

    const WexFoundation::DeviceDescription& headsetDevice() const { return headsetDevice_; }
    const WexFoundation::HeadsetProperties& properties() const { return properties_; }
    ChargingCaseEnrollmentPhase phase() const { return phase_.value(); }
    WexFoundation::Publisher<ChargingCaseEnrollmentPhase> phasePublisher() const { return phase_.publisher(); }
    std::vector<StateEntry> stateEntries() const { return stateEntries_.value(); }
    WexFoundation::Publisher<std::vector<StateEntry>> stateEntriesPublisher() const {
        return stateEntries_.publisher();
    }

    // Main queue only.
    void activate();
    void invalidate();
    bool isActive() const { return isActive_; }
    const std::optional<WexFoundation::SmartChargingCase>& latestChargingCaseState() const {
        return latestChargingCaseState_;
    }

    // The start step: scans when the central is powered on, makes the
    // central when there is none, otherwise keeps waiting.
    void startScanIfPossible();
    void handleProximityPairing(WexCentralManager& central, const WexBase::UUID& deviceUUID,
                                const WexFoundation::ppairmfg& advertisement, const Peripheral& peripheral);
    void handleChargingCaseFindMy(WexCentralManager& central, const WexFoundation::casemfg& advertisement,
                                  const Peripheral& peripheral);
    // Appends the entry (while active) and advances the phase by it.
    void record(const StateEntry& entry);

    // The primary and the secondary bud's view in a proximity-pairing advertisement.
    static std::pair<HardwareState, HardwareState> budHardwareStates(const WexFoundation::ppairmfg& advertisement);
    // The case's view in its own advertisement.
    static HardwareState caseHardwareState(const WexFoundation::casemfg& advertisement);

    // ---- Central delegate entry points (main queue) ----
    void centralManagerDidUpdateState(WexCentralManager& central, platform::bluetooth::le::CentralState state) override;
    void centralManagerDidUpdateFindMyPeripherals(WexCentralManager&,
                                                  const std::vector<platform::bluetooth::le::FindMyPeripheral>&) override {}
    void wexCentralManagerProximityPairingAdv(WexCentralManager& central, const WexBase::UUID& deviceUUID,
                                              const ProximityPairingAdvertisement& advertisement,
                                              const Peripheral& peripheral, int rssi) override;
    bool respondsToChargingCaseFindMyAdv() const override { return true; }
    void wexCentralManagerChargingCaseFindMyAdv(WexCentralManager& central, const WexBase::UUID& deviceUUID,
                                                const WexBase::Data& data, const WexFoundation::casemfg& advertisement,
                                                const Peripheral& peripheral, int rssi) override;

private:
    // What the session has seen of one case peripheral of the product.
    struct CasePeripheral {
        HardwareState latest{};
        bool lidOpenSeen = false;
    };

    ChargingCaseEnrollmentSession(WexFoundation::DeviceDescription headsetDevice,
                                  WexFoundation::HeadsetProperties properties,
                                  std::shared_ptr<WexFoundation::DeviceDescriptionsStorageManager> deviceDescriptions,
                                  std::shared_ptr<WexFoundation::DeviceKnowledgeManager> knowledge, Options options);
    void setPhase(ChargingCaseEnrollmentPhase phase);
    bool belongsToHeadset(const WexCentralManager& central, const WexBase::UUID& deviceUUID,
                          const Peripheral& peripheral) const;
    // Notes the peripheral's state; true when its advertisements are the ones taken.
    bool followCasePeripheral(const WexBase::UUID& peripheral, HardwareState state);
    // Another case of the product went through the steps too.
    bool anotherCaseFollowedTheSteps() const;
    void endEnrollment();
    void endFailed(std::string_view reason);

    const WexFoundation::DiskLog logger_;
    const WexFoundation::DeviceDescription headsetDevice_;
    const WexFoundation::HeadsetProperties properties_;
    const Options options_;
    const std::shared_ptr<WexFoundation::DeviceDescriptionsStorageManager> deviceDescriptions_;
    const std::shared_ptr<WexFoundation::DeviceKnowledgeManager> knowledge_;
    const platform::dispatch::DispatchQueue mainQueue_;

    WexFoundation::Published<ChargingCaseEnrollmentPhase> phase_{ChargingCaseEnrollmentPhase::idle()};
    WexFoundation::Published<std::vector<StateEntry>> stateEntries_{};

    // Main queue only.
    bool isActive_ = false;
    bool wantsScan_ = false;
    std::optional<WexFoundation::SmartChargingCase> latestChargingCaseState_;
    std::shared_ptr<WexCentralManager> manager_;
    std::set<std::string> headsetIdentifiers_;
    std::map<WexBase::UUID, CasePeripheral> casePeripherals_;
    std::optional<WexBase::UUID> enrolledCasePeripheral_;
};

} // namespace WexCore
