#pragma once

// Holds the one current advisory: chooses among the built-ins from the
// wireless state and the Host Swap setting, and lets other components publish
// and withdraw their own.
//
// GUARANTEES
// - publish(), withdraw() and the automatic update run on the main queue;
//   the tracker behind projectedCurrentAdvisory() tells its observers of
//   each real change.
// - Changes of the inputs are merged: the update runs once a burst has been
//   quiet for 500 ms (at the latest 1,000 s after its first request).
// - An advisory that replaces the wireless state is neither replaced nor
//   removed by a built-in; only publish(), withdraw() with its id, or a
//   virtual machine ends it.
//
//   InoperableStateAdvisoryManager manager(wireless, preferences->isMultiHostEnabled().projectedValue());
//   manager.activate();
//   auto token = manager.projectedCurrentAdvisory()->observe({}, [](const auto& advisory) { ... });

#include "WexCore/Wireless/InoperableStateAdvisory.hpp"
#include "WexFoundation/ChangeTracking/TracksChanges.hpp"
#include "WexFoundation/Concurrency/CoalescingExecutor.hpp"
#include "WexFoundation/Concurrency/Subject.hpp"

#include "WexBase/Cancellable.hpp"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace WexCore {

class WirelessStateProvider;

class InoperableStateAdvisoryManager {
public:
    using Tracker = WexFoundation::TracksChanges<std::optional<InoperableStateAdvisory>>;

    struct Options {
        // Empty: WexFoundation::ProcessInfo::isVirtualMachine.
        std::function<bool()> isVirtualMachine;
    };

    // Over the wireless state and the Host Swap setting's tracker
    // (SyncedPreferences' $isMultiHostEnabled); the provider must outlive the
    // manager and the advisories it publishes (their Wi-Fi button calls it).
    InoperableStateAdvisoryManager(WirelessStateProvider& wireless,
                                   std::shared_ptr<WexFoundation::TracksChanges<bool>> multiHostEnabled,
                                   Options options = {});
    ~InoperableStateAdvisoryManager();
    InoperableStateAdvisoryManager(const InoperableStateAdvisoryManager&) = delete;
    InoperableStateAdvisoryManager& operator=(const InoperableStateAdvisoryManager&) = delete;

    std::optional<InoperableStateAdvisory> currentAdvisory() const { return currentAdvisory_->wrappedValue(); }
    const std::shared_ptr<Tracker>& projectedCurrentAdvisory() const { return currentAdvisory_; }

    void publish(const InoperableStateAdvisory& advisory);
    void withdraw(const InoperableStateAdvisory& advisory);
    // Starts the automatic choice. Unguarded, as the settings window that
    // calls it expects: a second call adds a second pair of observers, whose
    // requests merge in the same executor.
    void activate();

private:
    void update();
    const WexFoundation::CoalescingExecutor<void>& advisoryExecutor();

    WirelessStateProvider& wireless_;
    const std::shared_ptr<WexFoundation::TracksChanges<bool>> multiHostEnabled_;
    Options options_;
    std::shared_ptr<Tracker> currentAdvisory_ = Tracker::make(std::nullopt);
    std::optional<WexFoundation::CoalescingExecutor<void>> advisoryExecutor_;
    // Kept for the life of the manager.
    std::vector<WexBase::Cancellable> observers_;
    std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
};

// Mirrors the manager's current advisory on the main queue for interfaces.
class ObservableInoperableStateAdvisoryManager {
public:
    explicit ObservableInoperableStateAdvisoryManager(InoperableStateAdvisoryManager& manager);
    ~ObservableInoperableStateAdvisoryManager();

    // Read on the main queue.
    const std::optional<InoperableStateAdvisory>& advisory() const { return advisory_; }
    // Each change of advisory(), on the main queue.
    [[nodiscard]] WexBase::Cancellable observeAdvisory(std::function<void(const std::optional<InoperableStateAdvisory>&)> observer);

private:
    std::optional<InoperableStateAdvisory> advisory_;
    std::shared_ptr<WexFoundation::Subject<std::optional<InoperableStateAdvisory>>> changes_ =
        std::make_shared<WexFoundation::Subject<std::optional<InoperableStateAdvisory>>>();
    // Holds the manager's observable object, which the subscription lives on.
    std::optional<InoperableStateAdvisoryManager::Tracker::ValuePublisher> publisher_;
    std::vector<WexBase::Cancellable> cancellables_;
    std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
};

} // namespace WexCore
