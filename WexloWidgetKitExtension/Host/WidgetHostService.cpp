#include "WexloWidgetKitExtension/Host/WidgetHostService.hpp"

#include "WexFoundation/Host/WexloProcess.hpp"
#include "platform/xpc/XPCError.hpp"
#include "platform/xpc/XPCExportedObject.hpp"

namespace WexloWidgetKitExtension {

using platform::xpc::XPCError;

platform::xpc::BusServiceAddress WidgetHostService::address() {
    return platform::xpc::BusServiceAddress::machService(WexFoundation::kHelperAppBundleID() + ".Widgets");
}

WidgetHostService::WidgetHostService(WidgetTimelineScheduler& scheduler, platform::xpc::BusServiceAddress address,
                                     platform::xpc::XPCServer::Options options)
    : deliveries_(options.queue ? *options.queue : platform::dispatch::DispatchQueue("WidgetHostService")) {
    options.queue = deliveries_;
    auto object = std::make_shared<platform::xpc::XPCExportedObject>();
    object->handle(std::string(kReloadAllTimelinesMember), [&scheduler](const platform::xpc::XPCMessage&, platform::xpc::XPCReply reply) {
        scheduler.reloadAllTimelines();
        reply({});
    });
    object->handle(std::string(kReloadTimelinesMember), [&scheduler](const platform::xpc::XPCMessage& message, platform::xpc::XPCReply reply) {
        const auto kind = message.argument(0).stringValue();
        if (!kind || kind->empty() || kind->size() > kMaximumKindLength) {
            throw XPCError(XPCError::Code::invalidArguments, "ReloadTimelines takes a widget kind");
        }
        scheduler.reloadTimelines(*kind);
        reply({});
    });
    server_ = std::make_unique<platform::xpc::XPCServer>(std::move(address), std::move(object), nullptr, std::move(options));
}

WidgetHostService::~WidgetHostService() { invalidate(); }

void WidgetHostService::invalidate() {
    server_->invalidate();
    // The handlers hold the scheduler: a call already queued runs before this returns.
    deliveries_.sync([] {});
}

} // namespace WexloWidgetKitExtension
