/*
 * Chooses the current advisory from the wireless state and the Host Swap setting, and mirrors it
 * for interfaces. Observers of both inputs only ask the coalescing executor for an update; after
 * the burst, update() picks a candidate and goes through publish() or withdraw(), which write the
 * tracker. Other components call those two directly, so the rule that protects a replacing
 * advisory sits in update() alone. The observable class subscribes to the tracker, hops to the
 * main queue and passes on what differs from its own copy.
 */
#include "WexCore/Wireless/InoperableStateAdvisoryManager.hpp"

#include "WexCore/Preferences/CoreDiskLog.hpp"
#include "WexCore/Wireless/WirelessStateProvider.hpp"
#include "WexFoundation/Host/ProcessInfo.hpp"
#include "platform/dispatch/MainQueue.hpp"

#include <chrono>

namespace WexCore {

namespace {

const WexFoundation::DiskLog& advisoryLog() { return CoreDiskLog::advisories(); }

std::string inQuotes(const std::string& text) { return "\"" + text + "\""; }

} // namespace

InoperableStateAdvisoryManager::InoperableStateAdvisoryManager(
    WirelessStateProvider& wireless, std::shared_ptr<WexFoundation::TracksChanges<bool>> multiHostEnabled, Options options)
    : wireless_(wireless), multiHostEnabled_(std::move(multiHostEnabled)), options_(std::move(options)) {
    if (!options_.isVirtualMachine) options_.isVirtualMachine = [] { return WexFoundation::ProcessInfo::isVirtualMachine(); };
}

InoperableStateAdvisoryManager::~InoperableStateAdvisoryManager() {
    // Cleared first, so an update still waiting in the executor or on the main queue does nothing.
    alive_->store(false);
    observers_.clear();
}

// Creates the executor on first use and never replaces it, which is why activate() can hand its
// observers a reference. Requests at 0, 200 and 400 ms lead to one update at about 900 ms.
const WexFoundation::CoalescingExecutor<void>& InoperableStateAdvisoryManager::advisoryExecutor() {
    if (!advisoryExecutor_) {
        // The maximum wait is 1,000 seconds, not milliseconds, as before: a
        // burst that never pauses for 500 ms is rare, and waiting it out is
        // harmless.
        advisoryExecutor_.emplace(platform::dispatch::mainQueue(), std::chrono::milliseconds(500),
                                  std::chrono::seconds(1000), [this, alive = alive_] {
                                      platform::dispatch::mainQueue().async([this, alive] {
                                          if (*alive) update();
                                      });
                                  });
    }
    return *advisoryExecutor_;
}

// Replaces whatever is current without asking, even an advisory that replaces the wireless state.
void InoperableStateAdvisoryManager::publish(const InoperableStateAdvisory& advisory) {
    advisoryLog().log("Publishing " + inQuotes(advisory.id));
    currentAdvisory_->setWrappedValue(advisory);
}

void InoperableStateAdvisoryManager::withdraw(const InoperableStateAdvisory& advisory) {
    const auto& current = currentAdvisory_->currentValue();
    if (!current) return;
    // Only the ids are compared, so a copy with another wireless state still withdraws the current
    // one. A late request for an advisory that has since been replaced leaves its successor in
    // place.
    if (current->id != advisory.id) {
        advisoryLog().log("Ignoring request to withdraw (current: " + inQuotes(current->id) +
                          "; withdrawn: " + inQuotes(advisory.id) + ")");
        return;
    }
    advisoryLog().log("Withdrawing " + inQuotes(advisory.id));
    currentAdvisory_->setWrappedValue(std::nullopt);
}

void InoperableStateAdvisoryManager::activate() {
    const auto& executor = advisoryExecutor();
    using Initialize = WexFoundation::TracksChanges<WirelessState>::ObserverOption;
    observers_.push_back(wireless_.projectedState()->observe({Initialize::initialize}, [&executor, alive = alive_](const WirelessState&) {
        if (*alive) executor.execute();
    }));
    observers_.push_back(multiHostEnabled_->observe(
        {WexFoundation::TracksChanges<bool>::ObserverOption::initialize}, [&executor, alive = alive_](const bool&) {
            if (*alive) executor.execute();
        }));
    // Started after the observers are in place, so that changes it causes reach them.
    wireless_.activate();
}

void InoperableStateAdvisoryManager::update() {
    if (options_.isVirtualMachine()) {
        advisoryLog().log("Skipping advisory update: running in a virtual machine");
        // Clears advisories published by other components too, not just the built-ins.
        currentAdvisory_->setWrappedValue(std::nullopt);
        return;
    }
    const auto state = wireless_.state();
    const bool hostSwap = multiHostEnabled_->wrappedValue();
    const bool bluetooth = state.contains(WirelessState::bluetooth);
    const bool wifi = state.contains(WirelessState::wifi);

    std::optional<InoperableStateAdvisory> candidate;
    // A denied permission comes first, whatever the radios report. Without Host Swap only
    // Bluetooth matters; with it, Bluetooth on and Wi-Fi off gives wifiHostSwap. Both radios on
    // leaves no candidate.
    if (state.contains(WirelessState::bluetoothDenied)) candidate = InoperableStateAdvisory::bluetoothPermission();
    else if (!hostSwap) {
        if (!bluetooth) candidate = InoperableStateAdvisory::bluetooth();
    } else if (bluetooth && !wifi) {
        candidate = InoperableStateAdvisory::wifiHostSwap([&wireless = wireless_] { wireless.enableWiFi(); });
    } else if (wifi && !bluetooth) {
        candidate = InoperableStateAdvisory::bluetoothHostSwap();
    } else if (!wifi && !bluetooth) {
        candidate = InoperableStateAdvisory::bluetoothAndWiFiHostSwap();
    }

    // A copy, so it stays valid while withdraw() clears the tracker.
    const auto current = currentAdvisory_->wrappedValue();
    if (!candidate) {
        if (!current) return;
        if (current->replacesWirelessState) {
            advisoryLog().log("Not removing advisory " + inQuotes(current->id) + " because it replaces wireless state");
            return;
        }
        advisoryLog().log("Removing advisory: " + inQuotes(current->id));
        withdraw(*current);
        return;
    }
    auto next = *candidate;
    // The state takes part in the comparison below. With Host Swap and Bluetooth off, a change of
    // Wi-Fi keeps the id "bluetooth" but publishes it again with the new state. The new Wi-Fi
    // handler alone makes no difference, as buttons compare by title.
    next.wirelessState = state;
    if (current == next) return;
    if (current && current->replacesWirelessState && !next.replacesWirelessState) {
        advisoryLog().log("Not replacing advisory " + inQuotes(current->id) + " with " + inQuotes(next.id) + " because " +
                          current->id + " replaces wireless state");
        return;
    }
    publish(next);
}

ObservableInoperableStateAdvisoryManager::ObservableInoperableStateAdvisoryManager(InoperableStateAdvisoryManager& manager) {
    // The outer optional tells "nothing received yet" from "received no advisory", so a first
    // empty value is not mistaken for a repeat.
    auto last = std::make_shared<std::optional<std::optional<InoperableStateAdvisory>>>();
    publisher_.emplace(manager.projectedCurrentAdvisory()->publisher());
    cancellables_.push_back(publisher_->sink(
        [this, alive = alive_, last](const std::optional<InoperableStateAdvisory>& advisory) {
            // Values equal to the previous one are dropped.
            if (*last && **last == advisory) return;
            *last = advisory;
            platform::dispatch::mainQueue().async([this, alive, advisory] {
                // Compared again with what is shown: a first empty value passes the check above
                // but equals the initial advisory_, so observers hear nothing.
                if (!*alive || advisory_ == advisory) return;
                // Set before sending, so an observer that reads advisory() gets the new value.
                advisory_ = advisory;
                changes_->send(advisory_);
            });
        }));
}

ObservableInoperableStateAdvisoryManager::~ObservableInoperableStateAdvisoryManager() {
    // Stops blocks already queued on the main queue, which cancelling the subscription does not
    // take back.
    alive_->store(false);
    cancellables_.clear();
}

WexBase::Cancellable ObservableInoperableStateAdvisoryManager::observeAdvisory(
    std::function<void(const std::optional<InoperableStateAdvisory>&)> observer) {
    return changes_->sink(std::move(observer));
}

} // namespace WexCore
