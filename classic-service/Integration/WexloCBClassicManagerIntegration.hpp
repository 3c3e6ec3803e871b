#pragma once

// The owner of the classic service's device list. It makes the peer wrapper
// (with itself as delegate), hands the wrapper's records and full peer
// fetches to the device data aggregator, keeps the list the aggregator
// merges, and passes device events to the installed handlers.
//
// GUARANTEES
// - The wrapper exists from construction on; its callbacks may come before
//   activate() and already reach the aggregator (made on first use).
// - found, changed and lost reach the handlers on the main queue, in the
//   order the aggregator raised them; connected, disconnected, paired and
//   unpaired are handed to the main queue after the record's merge was
//   scheduled (not ordered against the change that merge may raise).
// - refreshImmediately() fetches on the caller's thread; the merge, and the
//   events it causes, follow on the aggregator's queue after it returns.
// - From activate() on, each device BlueZ adds (InterfacesAdded of a
//   Device1) asks for a full refresh on the main queue, coalesced: one
//   refresh 500 ms after a burst falls quiet, at most 5 s after its first.
// - allDevices() is a copy taken under the list's lock, deviceList() the
//   list's current snapshot itself; only the aggregator writes the list, and
//   it replaces the snapshot instead of changing it.
//
//   auto integration = WexloCBClassicManagerIntegration::create();
//   integration->setHandlers({.deviceFound = ..., .deviceLost = ...});
//   integration->activate();

#include "classic-service/Aggregator/ClassicDeviceDataAggregator.hpp"
#include "classic-service/Integration/BTClassicIntegration.hpp"
#include "classic-service/Integration/ClassicDeviceDataSource.hpp"
#include "classic-service/Peers/CBClassicManagerWrapperDelegate.hpp"
#include "classic-service/Peers/ClassicPairingStateDiagnostics.hpp"

#include "WexFoundation/Concurrency/CoalescingExecutor.hpp"
#include "WexFoundation/Concurrency/ThreadSafe.hpp"
#include "platform/bluetooth/classic/ClassicPeerBackend.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/log/Logger.hpp"

#include "WexBase/Cancellable.hpp"
#include "WexBase/UnfairLock.hpp"

#include <chrono>
#include <memory>
#include <optional>

namespace ClassicPeerAgent {

struct WexloCBClassicManagerIntegrationOptions {
    // The process's classic backend: the wrapper's, and the source of the
    // devices BlueZ adds; required.
    std::shared_ptr<platform::bluetooth::classic::ClassicPeerBackend> backend{};
    // The wrapper's pairing-state recorder; required.
    std::shared_ptr<ClassicPairingStateDiagnostics> diagnostics{};
    // Required; must outlive the integration.
    WCBluetoothPreferencesManager* preferences = nullptr;
    // The aggregator's sources, observer and queue; its five functions are the integration's.
    ClassicDeviceDataAggregatorOptions aggregator{};
};

class WexloCBClassicManagerIntegration final : public CBClassicManagerWrapperDelegate,
                                               public BTClassicIntegration,
                                               public ClassicDeviceDataSource,
                                               public std::enable_shared_from_this<WexloCBClassicManagerIntegration> {
public:
    using Options = WexloCBClassicManagerIntegrationOptions;

    static constexpr std::chrono::milliseconds refreshQuietWait{500};
    static constexpr std::chrono::seconds refreshMaximumWait{5};

    // Makes the wrapper, which starts following the stack. Throws
    // std::invalid_argument when a required option is missing.
    static std::shared_ptr<WexloCBClassicManagerIntegration> create(Options options);

    Handlers handlers() const override;
    void setHandlers(Handlers handlers) override;
    std::vector<Record> allDevices() const override { return *allDevices_.value(); }
    std::shared_ptr<const std::vector<Record>> deviceList() const override { return allDevices_.value(); }
    // Once, on the main queue.
    void activate() override;
    void refreshImmediately() override;
    const std::shared_ptr<WexloCBClassicManagerWrapper>& manager() const override { return manager_; }

    void classicDeviceConnected(const Record& device) override;
    void classicDeviceDisconnected(const Record& device) override;
    void classicDevicePaired(const Record& device) override;
    void classicDeviceUnpaired(const Record& device) override;
    void classicDeviceAttributesChanged(const Record& device) override;

protected:
    WCBluetoothPreferencesManager& preferencesManager() const override;

private:
    explicit WexloCBClassicManagerIntegration(Options options);

    ClassicDeviceDataAggregator& aggregator();
    const WexFoundation::CoalescingExecutor<void>& refreshExecutor();
    // Merges the record, then calls the handler on the main queue.
    void mergeAndTell(const Record& device, DeviceHandler Handlers::*handler);

    const platform::log::Logger logger_;
    const platform::dispatch::DispatchQueue queue_;
    Options options_;
    // Replaced whole by the aggregator; readers copy the snapshot they take.
    WexFoundation::ThreadSafe<ClassicDeviceDataAggregatorOptions::List> allDevices_{
        std::make_shared<const std::vector<Record>>()};
    std::shared_ptr<WexloCBClassicManagerWrapper> manager_;

    mutable WexBase::UnfairLock lock_;
    Handlers handlers_ WEX_GUARDED_BY(lock_);
    std::shared_ptr<ClassicDeviceDataAggregator> aggregator_ WEX_GUARDED_BY(lock_);
    std::optional<WexFoundation::CoalescingExecutor<void>> refreshExecutor_ WEX_GUARDED_BY(lock_);
    WexBase::Cancellable publishedDevices_ WEX_GUARDED_BY(lock_);
};

} // namespace ClassicPeerAgent
