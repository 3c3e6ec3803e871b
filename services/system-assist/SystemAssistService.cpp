/*
 * Answers the service's calls through one XPC server and exports a second object, the activator,
 * when a client asks for it. The server, the activator and its export are each made on first use
 * and then kept. Control runs from the handlers of serviceObject() into this class's methods, and
 * from those of activatorObject() straight to the activator. Both sets of handlers hold weak
 * pointers, so a message that arrives after its target has gone does nothing. The kept members are
 * set without a lock, so calls must stay on one queue.
 */
#include "services/system-assist/SystemAssistService.hpp"

#include "services/system-assist/SystemAssistInterface.hpp"
#include "services/system-assist/SystemAssistLog.hpp"

#include "WexFoundation/XPC/XPCServiceID.hpp"

#include <stdexcept>

namespace SystemAssist {

using platform::xpc::XPCExportedObject;
using platform::xpc::XPCMessage;
using platform::xpc::XPCObject;
using platform::xpc::XPCReply;

std::shared_ptr<SystemAssistService> SystemAssistService::make(Options options) {
    if (!options.makeActivator || !options.authenticator) {
        throw std::invalid_argument("SystemAssistService needs an activator maker and an authenticator");
    }
    // Shared ownership is needed because serviceObject() builds its handlers from
    // weak_from_this().
    return std::shared_ptr<SystemAssistService>(new SystemAssistService(std::move(options)));
}

SystemAssistService::SystemAssistService(Options options)
    : logger_(makeSystemAssistLogger("SystemAssistService")), options_(std::move(options)) {}

SystemAssistService::~SystemAssistService() { invalidate(); }

platform::xpc::XPCServer& SystemAssistService::server() {
    // Not done in the constructor, where weak_from_this() is still empty and the handlers could
    // never reach the service.
    if (!server_) {
        server_ = std::make_unique<platform::xpc::XPCServer>(
            WexFoundation::XPCServiceID::systemAssist(), serviceObject(), options_.authenticator,
            platform::xpc::XPCServer::Options{.queue = options_.mainQueue, .transport = options_.transport});
        if (options_.onInvalidated) server_->setInvalidationHandler(options_.onInvalidated);
    }
    return *server_;
}

SystemHUDSuppressionActivator& SystemAssistService::volumeHUDKillerActivator() {
    if (!activator_) activator_ = options_.makeActivator();
    return *activator_;
}

void SystemAssistService::resume() { server().resume(); }

// Withdraws the activator's export before ending the server that carries it. A server that was
// never made is not made here, and the activator itself stays until this object goes.
void SystemAssistService::invalidate() {
    activatorExport_.cancel();
    activatorEndpoint_.reset();
    if (server_) server_->invalidate();
}

platform::xpc::XPCEndpoint SystemAssistService::getServiceEndpoint() {
    const auto endpoint = server().getEndpoint();
    logger_.debug("Responding to getServiceEndpoint with " + endpoint.description());
    return endpoint;
}

platform::xpc::XPCEndpoint SystemAssistService::getActivator() {
    if (!activatorEndpoint_) {
        // The activator has to exist before activatorObject() runs, since that takes a weak
        // pointer from activator_; taken earlier, it would stay empty and every forwarded call
        // would be dropped.
        volumeHUDKillerActivator();
        auto [endpoint, token] = server().exportObject(activatorObject());
        activatorEndpoint_ = endpoint;
        // Kept so that invalidate() can end the export. Later requests find the endpoint set and
        // get the same one back.
        activatorExport_ = std::move(token);
    }
    return *activatorEndpoint_;
}

void SystemAssistService::willTerminate() {
    logger_.notice("willTerminate()");
    // Reads activator_ directly, because volumeHUDKillerActivator() would make an activator merely
    // to restore a display that nothing had suppressed. An activator may also have no suppressor
    // at the moment.
    if (activator_ && activator_->suppressor()) activator_->suppressor()->restoreOSDUIHelper();
}

std::shared_ptr<XPCExportedObject> SystemAssistService::serviceObject() {
    auto object = std::make_shared<XPCExportedObject>();
    const std::weak_ptr<SystemAssistService> weak = weak_from_this();
    object->handle(member::getServiceEndpoint, [weak](XPCMessage&, XPCReply reply) {
        if (const auto self = weak.lock()) reply({XPCObject::endpoint(self->getServiceEndpoint())});
    });
    object->handle(member::getActivator, [weak](XPCMessage&, XPCReply reply) {
        if (const auto self = weak.lock()) reply({XPCObject::endpoint(self->getActivator())});
    });
    object->handleOneWay(member::willTerminate, [weak](XPCMessage&) {
        if (const auto self = weak.lock()) self->willTerminate();
    });
    return object;
}

std::shared_ptr<XPCExportedObject> SystemAssistService::activatorObject() {
    auto object = std::make_shared<XPCExportedObject>();
    const std::weak_ptr<SystemHUDSuppressionActivator> weak = activator_;
    // This helper borrows the local object by reference, which is fine as it is used only before
    // the return. The handlers it stores copy just the weak pointer and the method pointer, so
    // they neither refer to the local nor keep the activator alive.
    const auto forward = [&object, weak](const char* name, void (SystemHUDSuppressionActivator::*method)()) {
        object->handleOneWay(name, [weak, method](XPCMessage&) {
            if (const auto activator = weak.lock()) ((*activator).*method)();
        });
    };
    forward(member::activate, &SystemHUDSuppressionActivator::activate);
    forward(member::temporarilyDisableHUDSuppression, &SystemHUDSuppressionActivator::temporarilyDisableHUDSuppression);
    forward(member::reEnableTemporarilyDisabledHUDSuppression,
            &SystemHUDSuppressionActivator::reEnableTemporarilyDisabledHUDSuppression);
    forward(member::restoreSystemHUD, &SystemHUDSuppressionActivator::restoreSystemHUD);
    return object;
}

} // namespace SystemAssist
