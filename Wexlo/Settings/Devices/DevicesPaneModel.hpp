#pragma once
// The Devices pane's following of the shell's classic Bluetooth client,
// without Qt: which records of the list a classic change refreshes, and that
// it listens only while the pane is shown; and its Host Swap switch
// (isMultiHostEnabled).
//
// GUARANTEES
// - Between startFollowing() and stopFollowing() every classic client the
//   shell delivers (none: nothing) gets the model as its devices observer
//   and a connect and a disconnect handler; stopFollowing() and the model's
//   end drop them all.
// - A found or changed device (the new record) and a connect or disconnect
//   refresh that one record (its id and address); a lost device refreshes
//   nothing. A call that arrives after the model's end does nothing.
// - The Host Swap switch shows the stored value it was last given
//   (hostSwapStored, which writes nothing); a flip by the user
//   (hostSwapSwitched) that changes what it shows writes the preference once,
//   and one that changes nothing writes nothing.
// - Main thread only, like the pane that owns it.
//
//   auto model = DevicesPaneModel::make({.observeClassicClient = ..., .refreshDevice = ...});
//   model->startFollowing();   // when the pane appears
#include "Wexlo/Settings/Devices/DevicesPaneClassicClient.hpp"

#include "WexBase/Cancellable.hpp"
#include "WexBase/Data.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Wexlo {

class DevicesPaneModel : public WexClassic::BluetoothClassicClientDevicesObserver,
                         public std::enable_shared_from_this<DevicesPaneModel> {
public:
    using ClassicClient = std::shared_ptr<DevicesPaneClassicClient>;

    struct Options {
        // Follows the shell's classic client, calling at once with the current one.
        std::function<WexBase::Cancellable(std::function<void(ClassicClient)>)> observeClassicClient;
        // Refreshes one record of the pane's list.
        std::function<void(const std::string& id, const std::optional<WexBase::Data>& address)> refreshDevice;
        // Stores isMultiHostEnabled; none: the pane has no Host Swap switch.
        std::function<void(bool on)> storeHostSwapEnabled{};
    };

    static std::shared_ptr<DevicesPaneModel> make(Options options);
    ~DevicesPaneModel() override;

    // Overlay while the helper is away.
    static constexpr bool requiresHelper() { return true; }

    void startFollowing();
    void stopFollowing();
    bool isFollowing() const { return following_.has_value(); }

    bool offersHostSwapSwitch() const { return static_cast<bool>(options_.storeHostSwapEnabled); }
    bool hostSwapSwitch() const { return hostSwapShown_; }
    // The stored value, read or changed elsewhere: shown, not written.
    void hostSwapStored(bool on) { hostSwapShown_ = on; }
    // The user flipped the switch to `on`.
    void hostSwapSwitched(bool on);

    // BluetoothClassicClientDevicesObserver.
    void classicDeviceFound(const WexClassic::BluetoothClassicDevice& device) override;
    void classicDeviceChanged(const WexClassic::BluetoothClassicDevice& from, const WexClassic::BluetoothClassicDevice& to) override;
    void classicDeviceLost(const WexClassic::BluetoothClassicDevice& device) override;

private:
    explicit DevicesPaneModel(Options options) : options_(std::move(options)) {}
    void classicClientDidChange(const ClassicClient& client);
    void refresh(const WexClassic::BluetoothClassicDevice& device) const;

    const Options options_;
    std::optional<WexBase::Cancellable> following_;
    std::vector<WexBase::Cancellable> clientObservers_;
    bool hostSwapShown_ = false;
};

} // namespace Wexlo
