/*
 * Keeps a list of view models built from the registry's records and tells observers when it is
 * replaced. Both forms of update() prepare a separate vector and hand it to replace(), the one
 * place that assigns the list and raises the revision that observers are attached to.
 */
#include "WexUI/DeviceSettings/DeviceDescriptionsUIController.hpp"

#include "WexFoundation/Registry/DeviceDescriptionsStorageManager.hpp"

#include <algorithm>
#include <stdexcept>

namespace WexUI {

DeviceDescriptionsUIController::DeviceDescriptionsUIController(
    std::shared_ptr<WexFoundation::DeviceDescriptionsStorageManager> registry)
    : registry_(std::move(registry)) {
    if (!registry_) throw std::invalid_argument("DeviceDescriptionsUIController needs a registry");
    // In a constructor this runs this class's own update(), even when a derived class overrides
    // it.
    update();
}

void DeviceDescriptionsUIController::update() {
    std::vector<DeviceDescriptionViewModel> devices;
    for (auto& description : registry_->devices()) {
        // Checked first, because the next line moves the record away.
        if (registry_->isIgnoredDevice(description)) continue;
        devices.emplace_back(std::move(description), registry_);
    }
    replace(std::move(devices));
}

void DeviceDescriptionsUIController::update(const std::string& id, const std::optional<WexBase::Data>& address) {
    const auto stored = registry_->fetch(id, address);
    if (!stored) return;
    auto devices = devices_;
    // Compares with the fetched record's id rather than the argument, since the look-up also takes
    // an address.
    const auto found = std::find_if(devices.begin(), devices.end(),
                                    [&](const auto& model) { return model.description().id == stored->id; });
    const bool removed = registry_->isIgnoredDevice(*stored);
    if (found == devices.end()) {
        if (removed) return;
        devices.emplace_back(*stored, registry_);
    } else if (removed) {
        devices.erase(found);
    } else {
        *found = DeviceDescriptionViewModel(*stored, registry_);
    }
    replace(std::move(devices));
}

WexBase::Cancellable DeviceDescriptionsUIController::observe(std::function<void()> changed) {
    // The revision number is dropped; observers read devices() themselves.
    return revision_->observe({}, [changed = std::move(changed)](const std::uint64_t&) { changed(); });
}

void DeviceDescriptionsUIController::replace(std::vector<DeviceDescriptionViewModel> devices) {
    // Assigned before the revision is raised, so an observer called from there already sees the
    // new list.
    devices_ = std::move(devices);
    // Names may change without the records changing (a rename), so every
    // update is announced.
    revision_->setWrappedValue(revision_->wrappedValue() + 1);
}

} // namespace WexUI
