/*
 * Turns bus calls into calls on the scheduler and on the desktop's callbacks. The constructor
 * registers one handler per member on an exported object, then gives that object to the server,
 * which delivers on the queue kept in deliveries_. Handlers that take an argument check it before
 * acting and throw invalidArguments when they refuse it. Shutting down relies on the server and
 * this class sharing that one queue.
 */
#include "WexloWidgetKitExtension/Host/WidgetHostService.hpp"

#include "WexFoundation/XPC/XPCServiceID.hpp"
#include "platform/xpc/XPCError.hpp"
#include "platform/xpc/XPCExportedObject.hpp"

namespace WexloWidgetKitExtension {

using platform::xpc::XPCError;

platform::xpc::BusServiceAddress WidgetHostService::address() {
    return WexFoundation::XPCServiceID::desktopWidgetsUI();
}

// Takes the caller's queue when there is one, else makes its own, and writes the choice back into
// the options so that the server delivers on the queue invalidate() waits for. The handlers call
// the desktop's functions without testing them, so each must be callable, as the defaults are.
WidgetHostService::WidgetHostService(WidgetTimelineScheduler& scheduler, platform::xpc::BusServiceAddress address,
                                     platform::xpc::XPCServer::Options options, Desktop desktop)
    : deliveries_(options.queue ? *options.queue : platform::dispatch::DispatchQueue("WidgetHostService")) {
    options.queue = deliveries_;
    auto object = std::make_shared<platform::xpc::XPCExportedObject>();
    object->handle(std::string(kReloadAllTimelinesMember), [&scheduler](const platform::xpc::XPCMessage&, platform::xpc::XPCReply reply) {
        scheduler.reloadAllTimelines();
        reply({});
    });
    object->handle(std::string(kReloadTimelinesMember), [&scheduler](const platform::xpc::XPCMessage& message, platform::xpc::XPCReply reply) {
        const auto kind = message.argument(0).stringValue();
        // A kind of 256 bytes passes; an empty one or one of 257 bytes is refused.
        if (!kind || kind->empty() || kind->size() > kMaximumKindLength) {
            throw XPCError(XPCError::Code::invalidArguments, "ReloadTimelines takes a widget kind");
        }
        scheduler.reloadTimelines(*kind);
        reply({});
    });
    object->handle("Widgets", [widgets = desktop.widgets](const platform::xpc::XPCMessage&, platform::xpc::XPCReply reply) {
        reply({widgets()});
    });
    object->handle("ShowConfiguration", [show = desktop.showConfiguration](const platform::xpc::XPCMessage& message,
                                                                          platform::xpc::XPCReply reply) {
        const auto id = message.argument(0).stringValue();
        if (!id || id->empty() || id->size() > kMaximumKindLength) {
            throw XPCError(XPCError::Code::invalidArguments, "ShowConfiguration takes a widget's id");
        }
        reply({platform::xpc::XPCObject::boolean(show(*id))});
    });
    object->handle("SetWidgetsShown", [set = desktop.setShown](const platform::xpc::XPCMessage& message, platform::xpc::XPCReply reply) {
        const auto shown = message.argument(0).boolValue();
        // Tests for a missing Boolean, not for false: false is a valid argument and hides the
        // widgets.
        if (!shown) throw XPCError(XPCError::Code::invalidArguments, "SetWidgetsShown takes a Boolean");
        reply({platform::xpc::XPCObject::boolean(set(*shown))});
    });
    object->handle("WidgetsShown", [isShown = desktop.isShown](const platform::xpc::XPCMessage&, platform::xpc::XPCReply reply) {
        reply({platform::xpc::XPCObject::boolean(isShown())});
    });
    object->handle("ResetWidgets", [reset = desktop.resetWidgets](const platform::xpc::XPCMessage&, platform::xpc::XPCReply reply) {
        // The callback keeps a copy of the reply, since the answer waits for the reset to report
        // back, which may be after this handler has returned.
        reset([reply](bool stored) { reply({platform::xpc::XPCObject::boolean(stored)}); });
    });
    server_ = std::make_unique<platform::xpc::XPCServer>(std::move(address), std::move(object), nullptr, std::move(options));
}

WidgetHostService::~WidgetHostService() { invalidate(); }

void WidgetHostService::invalidate() {
    // The server stops first, so that the empty block below queues behind its last delivery. On a
    // queue passed in by the caller, that block also waits for other work already there.
    server_->invalidate();
    // The handlers hold the scheduler: a call already queued runs before this returns.
    deliveries_.sync([] {});
}

} // namespace WexloWidgetKitExtension
