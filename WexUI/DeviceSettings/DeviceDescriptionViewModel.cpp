/*
 * Holds its own copy of a device record plus shared ownership of the registry; the record stays as
 * it was at construction, so only the name can follow later registry changes.
 */
#include "WexUI/DeviceSettings/DeviceDescriptionViewModel.hpp"

#include "WexFoundation/Registry/DeviceDescriptionsStorageManager.hpp"

#include <stdexcept>

namespace WexUI {

DeviceDescriptionViewModel::DeviceDescriptionViewModel(
    WexFoundation::DeviceDescription description,
    std::shared_ptr<WexFoundation::DeviceDescriptionsStorageManager> registry)
    : description_(std::move(description)), registry_(std::move(registry)) {
    if (!registry_) throw std::invalid_argument("DeviceDescriptionViewModel needs a registry");
}

std::string DeviceDescriptionViewModel::name() const { return registry_->displayName(description_); }

} // namespace WexUI
