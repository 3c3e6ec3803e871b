/*
 * Wraps a shared device actions client in the two callbacks the enrollment steps call; each
 * callback shares ownership of the client, so it lives at least as long as they do.
 */
#include "Wexlo/DeviceEnrollment/DeviceEnrollmentServices.hpp"

namespace Wexlo {

std::function<void(const std::string&, const std::optional<WexBase::Data>&)> restoringThrough(
    std::shared_ptr<WexUI::DeviceActionsClient> client) {
    return [client = std::move(client)](const std::string& id, const std::optional<WexBase::Data>& address) {
        client->restoreMobileDevice(id, address);
    };
}

std::function<std::shared_ptr<WexIMDClient::MobileDevicesPairingController>()> pairingControllersThrough(
    std::shared_ptr<WexUI::DeviceActionsClient> client, WexIMDClient::MobileDevicesPairingController::Options options) {
    // The options stay in the closure and are passed again on each call, so one callback can
    // create several controllers.
    return [client = std::move(client), options = std::move(options)] {
        return client->createMobileDevicePairingController(options);
    };
}

} // namespace Wexlo
