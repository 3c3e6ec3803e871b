#pragma once

// The list of known devices the device settings show: every stored record
// that is not on the removed (ignored) list, in stored order.
//
// GUARANTEES
// - update() reads the whole list again; update(id, address) refreshes the
//   one record the registry finds by them (added when it is new and not
//   removed, taken off when it was removed meanwhile); an unknown device
//   changes nothing.
// - Observers hear every update that changed the list, synchronously.
// - Main queue only.
//
//   DeviceDescriptionsUIController list(registry);
//   auto token = list.observe([&] { redraw(list.devices()); });
//   list.update(device.id, device.address);

#include "WexUI/DeviceSettings/DeviceDescriptionViewModel.hpp"

#include "WexFoundation/ChangeTracking/TracksChanges.hpp"

#include "WexBase/Cancellable.hpp"
#include "WexBase/Data.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace WexUI {

class DeviceDescriptionsUIController {
public:
    // The registry must not be null. The list starts read (update()).
    explicit DeviceDescriptionsUIController(std::shared_ptr<WexFoundation::DeviceDescriptionsStorageManager> registry);
    virtual ~DeviceDescriptionsUIController() = default;

    const std::vector<DeviceDescriptionViewModel>& devices() const { return devices_; }
    const std::shared_ptr<WexFoundation::DeviceDescriptionsStorageManager>& registry() const { return registry_; }

    virtual void update();
    virtual void update(const std::string& id, const std::optional<WexBase::Data>& address);

    [[nodiscard]] WexBase::Cancellable observe(std::function<void()> changed);

private:
    void replace(std::vector<DeviceDescriptionViewModel> devices);

    std::shared_ptr<WexFoundation::DeviceDescriptionsStorageManager> registry_;
    std::vector<DeviceDescriptionViewModel> devices_;
    std::shared_ptr<WexFoundation::TracksChanges<std::uint64_t>> revision_ =
        WexFoundation::TracksChanges<std::uint64_t>::make(0);
};

} // namespace WexUI
