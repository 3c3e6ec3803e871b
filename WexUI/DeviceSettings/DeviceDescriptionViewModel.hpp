#pragma once

// One known device as the device settings show it: the stored record and the
// name to show for it (the user's custom name, else the stored name), read
// from the registry each time so that a rename shows at once.
//
//   DeviceDescriptionViewModel model(description, registry);
//   label->setText(QString::fromStdString(model.name()));

#include "WexFoundation/Registry/DeviceDescription.hpp"

#include <memory>
#include <string>

namespace WexFoundation {
class DeviceDescriptionsStorageManager;
}

namespace WexUI {

class DeviceDescriptionViewModel {
public:
    // The registry must not be null.
    DeviceDescriptionViewModel(WexFoundation::DeviceDescription description,
                               std::shared_ptr<WexFoundation::DeviceDescriptionsStorageManager> registry);

    const WexFoundation::DeviceDescription& description() const { return description_; }
    std::string name() const;

private:
    WexFoundation::DeviceDescription description_;
    std::shared_ptr<WexFoundation::DeviceDescriptionsStorageManager> registry_;
};

} // namespace WexUI
