#include "Wexlo/Permissions/BluetoothPermission.hpp"

#include "Wexlo/Localization/WexloStrings.hpp"
#include "Wexlo/Permissions/PermissionAnswer.hpp"

#include "platform/bluetooth/Rfkill.hpp"
#include "platform/bluetooth/le/BluezCentral.hpp"
#include "platform/dispatch/MainQueue.hpp"

namespace Wexlo {

namespace bt = platform::bluetooth;
using bt::le::CentralState;

BluetoothPermission::Central::Central(Factory make) : make_(std::move(make)) {}

void BluetoothPermission::Central::request(std::function<void(CentralState)> completion) {
    const bool waiting = !pending_.empty();
    pending_.push_back(std::move(completion));
    if (waiting) return;
    const auto generation = ++generation_;
    stateToken_.cancel();
    manager_ = make_ ? make_() : nullptr;
    const std::weak_ptr<Central> weak = weak_from_this();
    if (!manager_) {
        platform::dispatch::postToMain(weak, [generation](Central& self) {
            self.deliver(CentralState::unsupported, generation);
        });
        return;
    }
    // The central reports its current state at once, then each change, on
    // its own thread; each is handed to the main queue.
    stateToken_ = manager_->observeState([weak, generation](CentralState state) {
        if (state == CentralState::unknown) return;
        platform::dispatch::postToMain(weak, [state, generation](Central& self) { self.deliver(state, generation); });
    });
}

void BluetoothPermission::Central::deliver(CentralState state, std::uint64_t generation) {
    if (generation != generation_) return;
    auto waiting = std::exchange(pending_, {});
    for (auto& completion : waiting) completion(state);
    // Released on the next turn, and only if no request has made a new one.
    platform::dispatch::postToMain(weak_from_this(), [generation](Central& self) {
        if (generation != self.generation_ || !self.pending_.empty()) return;
        self.stateToken_.cancel();
        self.manager_.reset();
    });
}

BluetoothPermission::BluetoothPermission(std::shared_ptr<bt::BluezObjectManager> bluez, Options options)
    : bluez_(std::move(bluez)), options_(std::move(options)), reads_("BluetoothPermission") {}

std::string BluetoothPermission::localizedName() const { return WexloStrings::loc_BluetoothPermissionName(); }

std::string BluetoothPermission::localizedDescription() const {
    return WexloStrings::loc_BluetoothPermissionDescription();
}

const PermissionError& BluetoothPermission::unsupportedError() {
    static const auto error = PermissionError::make(permissionErrorDomain("Bluetooth"), static_cast<std::int64_t>(ErrorCode::unsupported),
                                                    WexloStrings::loc_BluetoothPermissionUnsupportedErrorMessage());
    return error;
}

const std::shared_ptr<BluetoothPermission::Central>& BluetoothPermission::central() {
    if (!central_) {
        auto make = options_.makeCentral;
        if (!make) {
            make = [bluez = bluez_, rfkillRoot = options_.rfkillRoot]() -> std::shared_ptr<bt::le::Central> {
                if (!bluez) return nullptr;
                return bt::le::BluezCentral::create(bluez, {.rfkillRoot = rfkillRoot});
            };
        }
        central_ = std::make_shared<Central>(std::move(make));
    }
    return central_;
}

PermissionStatus BluetoothPermission::readStatus() const {
    if (!bluez_) return PermissionStatus::undetermined();
    // Absent or silent BlueZ reads as it stands after the bound.
    (void)bluez_->waitUntilCurrent(options_.loadBound);
    if (bluez_->status() == bt::ServiceStatus::accessDenied) return PermissionStatus::denied();
    if (bt::bluetoothRfkillBlock(options_.rfkillRoot).hard) return PermissionStatus::restricted();
    if (!bluez_->adapters().empty()) return PermissionStatus::authorized();
    return PermissionStatus::undetermined();
}

void BluetoothPermission::fetchStatus(Completion completion) {
    answerOnMain(reads_, [self = shared_from_this()] { return self->readStatus(); }, std::move(completion));
}

void BluetoothPermission::request(Completion completion) {
    central()->request([self = shared_from_this(), completion = std::move(completion)](CentralState state) {
        if (state == CentralState::unsupported) {
            completion(PermissionStatus::failure(unsupportedError()));
            return;
        }
        self->fetchStatus(completion);
    });
}

} // namespace Wexlo
