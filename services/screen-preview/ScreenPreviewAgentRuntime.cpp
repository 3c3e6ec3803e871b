/*
 * Wires the preview's objects together, serves them over XPC and takes them down again. The
 * constructor builds the objects and the server, start() opens it to requests, and stop() ends it
 * before releasing what it calls into.
 */
#include "services/screen-preview/ScreenPreviewAgentRuntime.hpp"

#include "platform/dispatch/MainQueue.hpp"

#include "WexFoundation/XPC/XPCServiceNames.hpp"

namespace ScreenPreview {

// The members are built in declaration order, so framework_ exists when the service's options copy
// it. options.exit is copied, not moved, because the delegate and the service each need it.
ScreenPreviewAgentRuntime::ScreenPreviewAgentRuntime(platform::xpc::XPCServiceInstances::Assignment assignment,
                                                     Options options)
    : framework_(std::make_shared<QtLockScreenFramework>(std::move(options.framework))),
      delegate_(std::make_shared<ScreenPreviewAgentServiceDelegate>(options.exit)),
      service_(std::make_shared<ScreenPreviewAgentService>(
          ScreenPreviewAgentService::Options{.framework = framework_,
                                             .exit = options.exit,
                                             .displayIDs = [framework = framework_] { return framework->displayIDs(); }})) {
    auto object = std::make_shared<platform::xpc::XPCExportedObject>();
    WexUI::configureSystemUIServiceProtocol(*object, service_);
    server_ = std::make_unique<platform::xpc::XPCServer>(
        platform::xpc::BusServiceAddress::xpcService(WexFoundation::kScreenPreviewAgentServiceName()), std::move(object),
        delegate_,
        platform::xpc::XPCServer::Options{.queue = platform::dispatch::mainQueue(), .instance = std::move(assignment)});
    server_->setInvalidationHandler([delegate = delegate_] { delegate->serverInvalidated(); });
}

ScreenPreviewAgentRuntime::~ScreenPreviewAgentRuntime() { stop(); }

void ScreenPreviewAgentRuntime::start() { server_->resume(); }

void ScreenPreviewAgentRuntime::stop() {
    if (!server_) return;
    // The server goes first, so that no request is delivered to a service being released. Its null
    // pointer then marks the runtime as stopped, which makes the destructor's call harmless after
    // an explicit stop().
    server_->invalidate();
    server_.reset();
    service_.reset();
    delegate_.reset();
    framework_.reset();
    threads_.stop();
}

} // namespace ScreenPreview
