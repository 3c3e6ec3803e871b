#include "helper/Intents/HelperIntentHandlers.hpp"

#include "helper/Scripting/ScriptingConnection.hpp"

#include "WexCore/Intents/IntentClasses.hpp"
#include "WexCore/Intents/IntentHandling.hpp"
#include "WexFoundation/Concurrency/Task.hpp"
#include "WexFoundation/Bluetooth/WCBluetoothAddress.hpp"
#include "platform/intents/IntentDriver.hpp"
#include "platform/intents/IntentsError.hpp"

#include "WexBase/ValueJSON.hpp"

#include <future>
#include <optional>

namespace WexloHelper {

namespace {

using WexFoundation::Device;
using WexFoundation::DeviceKind;
using namespace WexCore;

IntentDeviceKind intentKind(DeviceKind kind) {
    switch (kind) {
    case DeviceKind::headset: return IntentDeviceKind::headset;
    case DeviceKind::mobile: return IntentDeviceKind::mobile;
    case DeviceKind::accessory: return IntentDeviceKind::accessory;
    case DeviceKind::host: return IntentDeviceKind::host;
    case DeviceKind::mac: return IntentDeviceKind::mac;
    }
    return IntentDeviceKind::headset;
}

std::shared_ptr<IntentDevice> intentDevice(const Device& device, const HelperIntentCollaborators& collaborators) {
    auto object = std::make_shared<IntentDevice>(device.id, collaborators.displayName(device), std::nullopt);
    if (device.address.size() == 6) object->setAddress(WexFoundation::WCBluetoothAddress(device.address).stringRepresentation());
    object->setKind(intentKind(device.kind));
    if (!device.model.empty()) {
        auto model = std::make_shared<IntentDeviceModel>(device.model, device.model, std::nullopt);
        model->setModelCode(device.model);
        object->setModel(std::move(model));
    }
    return object;
}

std::vector<Device> liveHeadsets(const HelperIntentCollaborators& collaborators) {
    std::vector<Device> headsets;
    for (auto& device : collaborators.liveDevices()) {
        if (device.kind == DeviceKind::headset) headsets.push_back(std::move(device));
    }
    return headsets;
}

platform::intents::INObjectCollection<IntentDevice> headsetOptions(const HelperIntentCollaborators& collaborators) {
    std::vector<std::shared_ptr<IntentDevice>> items;
    for (const auto& headset : liveHeadsets(collaborators)) items.push_back(intentDevice(headset, collaborators));
    return platform::intents::INObjectCollection<IntentDevice>(std::move(items));
}

// Waits (bounded) for a device action's one answer; none when it did not come.
template <class T, class Start>
std::optional<T> awaitAnswer(Start start) {
    auto answered = std::make_shared<std::promise<T>>();
    auto future = answered->get_future();
    start([answered](T value) {
        try {
            answered->set_value(std::move(value));
        } catch (const std::future_error&) {
        }
    });
    if (future.wait_for(kActionBound) != std::future_status::ready) return std::nullopt;
    return future.get();
}

class GetDevicesListHandler final : public GetDevicesListIntentHandling {
public:
    explicit GetDevicesListHandler(HelperIntentCollaborators collaborators) : collaborators_(std::move(collaborators)) {}

    std::shared_ptr<Response> handleGetDevicesList(const Intent& intent) override {
        std::vector<std::shared_ptr<IntentDevice>> devices;
        for (const auto& device : collaborators_.liveDevices()) {
            if (intentKind(device.kind) != intent.deviceKind()) continue;
            const auto connection = intent.connectionState();
            if (connection == IntentConnectionFilter::connected && !device.isConnectedToHost) continue;
            if (connection == IntentConnectionFilter::disconnected && device.isConnectedToHost) continue;
            const auto nearby = intent.nearbyState();
            if (nearby == IntentNearbyFilter::nearby && device.isFromMultiHostService()) continue;
            if (nearby == IntentNearbyFilter::notNearby && !device.isFromMultiHostService()) continue;
            devices.push_back(intentDevice(device, collaborators_));
        }
        auto response = std::make_shared<Response>(Response::Code::success, std::nullopt);
        response->setDevices(std::move(devices));
        return response;
    }

private:
    const HelperIntentCollaborators collaborators_;
};

class ConnectHeadsetHandler final : public ConnectHeadsetIntentHandling {
public:
    explicit ConnectHeadsetHandler(HelperIntentCollaborators collaborators) : collaborators_(std::move(collaborators)) {}

    std::shared_ptr<Response> handleConnectHeadset(const Intent& intent) override {
        const auto actions = collaborators_.deviceActions.lock();
        if (!actions) return std::make_shared<Response>(Response::Code::failure, std::nullopt);
        using Target = HeadsetConnectionRequest::Target;
        const auto headset = intent.headset();
        const auto target = headset && headset->identifier() ? Target::deviceID(*headset->identifier()) : Target::nearest();
        const auto answer = awaitAnswer<WexUI::ConnectionResponse>([&](auto done) {
            actions->connect(HeadsetConnectionRequest(target, std::nullopt, std::nullopt), std::move(done));
        });
        const bool connected = answer && std::holds_alternative<WexUI::ConnectionResponse::Success>(answer->value());
        return std::make_shared<Response>(connected ? Response::Code::success : Response::Code::failure, std::nullopt);
    }

    platform::intents::INObjectCollection<IntentDevice> provideHeadsetOptionsCollectionForConnectHeadset(const Intent&) override {
        return headsetOptions(collaborators_);
    }

private:
    const HelperIntentCollaborators collaborators_;
};

class DisconnectHeadsetHandler final : public DisconnectHeadsetIntentHandling {
public:
    explicit DisconnectHeadsetHandler(HelperIntentCollaborators collaborators) : collaborators_(std::move(collaborators)) {}

    std::shared_ptr<Response> handleDisconnectHeadset(const Intent& intent) override {
        const auto actions = collaborators_.deviceActions.lock();
        if (!actions) return std::make_shared<Response>(Response::Code::failure, std::nullopt);
        std::vector<Device> chosen;
        const auto headsets = liveHeadsets(collaborators_);
        if (intent.target() == IntentDisconnectTarget::allHeadsets) {
            for (const auto& headset : headsets) {
                if (headset.isConnectedToHost) chosen.push_back(headset);
            }
        } else {
            const auto named = intent.headset();
            const auto found = std::find_if(headsets.begin(), headsets.end(), [&](const Device& device) {
                return named && named->identifier() && device.id == *named->identifier();
            });
            if (found == headsets.end()) return Response::notFoundIntentResponseWithHeadset(named);
            if (!found->isConnectedToHost || found->address.size() != 6) {
                return Response::notConnectedIntentResponseWithHeadset(named);
            }
            chosen.push_back(*found);
        }
        bool allDisconnected = true;
        for (const auto& headset : chosen) {
            const auto answer = awaitAnswer<bool>([&](auto done) {
                actions->disconnect(WexFoundation::WCBluetoothAddress(headset.address), std::move(done));
            });
            allDisconnected = allDisconnected && answer.value_or(false);
        }
        return std::make_shared<Response>(allDisconnected ? Response::Code::success : Response::Code::failure, std::nullopt);
    }

    platform::intents::INObjectCollection<IntentDevice> provideHeadsetOptionsCollectionForDisconnectHeadset(const Intent&) override {
        return headsetOptions(collaborators_);
    }

private:
    const HelperIntentCollaborators collaborators_;
};

platform::xpc::PlainError wrongArguments(const std::string& reason) {
    return {.name = ScriptingConnection::interfaceName() + ".Error.ArgumentsWrong", .message = reason, .number = 6};
}

} // namespace

std::vector<WexBase::Cancellable> registerHelperIntentHandlers(platform::intents::IntentHandlerRegistry& registry,
                                                               HelperIntentCollaborators collaborators) {
    std::vector<WexBase::Cancellable> registrations;
    registrations.push_back(registerIntentHandler<GetDevicesListIntentHandling>(
        registry, [collaborators] { return std::make_shared<GetDevicesListHandler>(collaborators); }));
    registrations.push_back(registerIntentHandler<ConnectHeadsetIntentHandling>(
        registry, [collaborators] { return std::make_shared<ConnectHeadsetHandler>(collaborators); }));
    registrations.push_back(registerIntentHandler<DisconnectHeadsetIntentHandling>(
        registry, [collaborators] { return std::make_shared<DisconnectHeadsetHandler>(collaborators); }));
    return registrations;
}

void addRunIntentMethod(ScriptingConnection& connection, std::shared_ptr<platform::intents::IntentHandlerRegistry> registry) {
    connection.addMethod(
        {.name = "RunIntent", .arguments = "s", .results = "xs"},
        [driver = std::make_shared<platform::intents::IntentDriver>(std::move(registry))](
            const platform::xpc::PlainCall&, platform::xpc::XPCObject::Array arguments, platform::xpc::PlainReply reply) {
            const auto text = arguments.empty() ? std::nullopt : arguments[0].stringValue();
            if (!text) return reply.fail(wrongArguments("The intent is not text."));
            std::shared_ptr<platform::intents::INIntent> intent;
            try {
                intent = platform::intents::INIntent::decode(WexBase::ValueJSON::read(*text), intentClasses());
            } catch (const std::exception& error) {
                return reply.fail(wrongArguments(std::string("The intent does not decode: ") + error.what()));
            }
            // A handler may wait for a headset: never on the main queue.
            WexFoundation::Task<>::start([driver, intent, reply] {
                try {
                    const auto run = driver->run(*intent);
                    if (!run.response) return reply({platform::xpc::XPCObject::int64(0), platform::xpc::XPCObject::string("")});
                    reply({platform::xpc::XPCObject::int64(run.response->rawCode()),
                           platform::xpc::XPCObject::string(WexBase::ValueJSON::write(run.response->encode()))});
                } catch (const platform::intents::IntentsError& error) {
                    reply.fail(wrongArguments(error.errorDescription()));
                } catch (const std::exception& error) {
                    reply.fail({.name = ScriptingConnection::interfaceName() + ".Error.Failed", .message = error.what()});
                }
            });
        });
}

} // namespace WexloHelper
