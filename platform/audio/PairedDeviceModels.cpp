#include "platform/audio/PairedDeviceModels.hpp"

#include "platform/bluetooth/BluezPairedDeviceDirectory.hpp"
#include "platform/log/Logger.hpp"
#include "platform/notify/NotifyCenter.hpp"

#include "WexBase/BuildIdentity.hpp"

#include <chrono>
#include <mutex>
#include <string>

namespace platform::audio {

BluetoothModelLookup pairedDeviceModels(PairedDeviceDirectoryFactory makeDirectory) {
    struct Shared {
        PairedDeviceDirectoryFactory makeDirectory;
        std::once_flag made;
        std::shared_ptr<bluetooth::PairedDeviceDirectory> directory;
    };
    auto shared = std::make_shared<Shared>();
    shared->makeDirectory = std::move(makeDirectory);
    return [shared](const std::string& address) -> std::optional<BluetoothModel> {
        std::call_once(shared->made, [&] {
            try {
                shared->directory = shared->makeDirectory();
            } catch (const std::exception& error) {
                static const platform::log::Logger log(WexBase::BuildIdentity::identifier("WexAudio"), "PairedDeviceModels");
                log.error(std::string("No paired-device directory, so no Bluetooth models: ") + error.what());
            }
        });
        const auto parsed = bluetooth::BluetoothAddress::fromString(address);
        if (!shared->directory || !parsed) return std::nullopt;
        const auto device = shared->directory->device(*parsed);
        if (!device || !device->vendorId || !device->productId) return std::nullopt;
        return BluetoothModel{*device->vendorId, *device->productId};
    };
}

BluetoothModelLookup bluezPairedDeviceModels() {
    return pairedDeviceModels([]() -> std::shared_ptr<bluetooth::PairedDeviceDirectory> {
        auto bluez = bluetooth::BluezObjectManager::connect();
        // The first look-up comes as a device appears: answer it from BlueZ's loaded objects.
        (void)bluez->waitUntilCurrent(std::chrono::seconds(2));
        return std::make_shared<bluetooth::BluezPairedDeviceDirectory>(std::move(bluez), notify::NotifyCenter::openUserCenter());
    });
}

} // namespace platform::audio
