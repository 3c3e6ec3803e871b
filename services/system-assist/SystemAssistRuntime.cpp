/*
 * Builds the service's parts, runs their launch and end on the main queue, and takes them down in
 * a fixed order. The delegate gets a callback into Services instead of a finished activator, so
 * the activator is made when that callback is called, from the stores and the notify center held
 * there. Services must therefore outlive the delegate, which stop() ensures by releasing the
 * delegate first.
 */
#include "services/system-assist/SystemAssistRuntime.hpp"

#include "services/system-assist/SystemAssistServiceAppDelegate.hpp"
#include "services/system-assist/SystemHUDSuppressorFactory.hpp"

#include "WexCore/Preferences/ProcessStores.hpp"
#include "WexFoundation/XPC/XPCConnectionAuthenticators.hpp"
#include "platform/dispatch/MainQueue.hpp"

#include <optional>

namespace SystemAssist {

namespace {

// The stores read the disabled scopes when they are made.
WexCore::ProcessStores makeStoresWithoutCloud() {
    SystemAssistServiceAppDelegate::disableCloudScope();
    return {};
}

} // namespace

// Members are built in order and end in reverse.
struct SystemAssistRuntime::Services {
    // The callback captures this, which stays valid because Services lives behind a unique_ptr and
    // keeps its address. The delegate is declared last, so the queue, the center and the stores it
    // relies on already exist here.
    explicit Services(Options options)
        : delegate(std::make_unique<SystemAssistServiceAppDelegate>(SystemAssistServiceAppDelegate::Options{
              .service = {.makeActivator = [this] { return makeActivator(); },
                          .authenticator = WexFoundation::WexloServiceConnectionAuthenticator::shared(),
                          .mainQueue = mainQueue,
                          .onInvalidated = std::move(options.onInvalidated)}})) {}

    std::shared_ptr<SystemHUDSuppressionActivator> makeActivator() {
        SystemHUDSuppressorEnvironment environment{.notifyCenter = notifyCenter,
                                                   .mainQueue = mainQueue,
                                                   .applications = std::make_shared<EmptyRunningApplicationTable>(),
                                                   .signaller = std::make_shared<KillProcessSignaller>()};
        return SystemHUDSuppressionActivator::make(
            {.observeSetting = SystemHUDSuppressionActivator::hideNativeVolumeHUDSetting(stores.preferences),
             .makeSuppressor = [environment] {
                 // The platform level is read each time a suppressor is made. The environment is
                 // captured by copy, so this maker does not refer back to Services.
                 return makeSystemHUDSuppressor(LodoFoundation::SoftwareVersion::currentOS(), environment);
             },
             .mainQueue = mainQueue});
    }

    const platform::dispatch::DispatchQueue mainQueue = platform::dispatch::mainQueue();
    const std::shared_ptr<platform::notify::NotifyCenter> notifyCenter = platform::notify::NotifyCenter::openUserCenter();
    WexCore::ProcessStores stores = makeStoresWithoutCloud();
    std::unique_ptr<SystemAssistServiceAppDelegate> delegate;
};

SystemAssistRuntime::SystemAssistRuntime(Options options) : services_(std::make_unique<Services>(std::move(options))) {}

SystemAssistRuntime::~SystemAssistRuntime() { stop(); }

void SystemAssistRuntime::start() {
    platform::dispatch::waitOnMain([this] { services_->delegate->applicationDidFinishLaunching(); });
}

void SystemAssistRuntime::stop() {
    // The first stop() leaves services_ null, so the destructor's call after an explicit stop()
    // returns here.
    if (!services_) return;
    // A reference to the member, not a moved-out pointer, so the reset() below empties the member
    // itself while running on the main queue.
    auto& delegate = services_->delegate;
    platform::dispatch::waitOnMain([&delegate] {
        delegate->applicationWillTerminate();
        delegate->service().invalidate();
    });
    // Posted work holds the activator weakly; what is queued runs dry, then
    // the activator and its suppressor go on the queue they belong to.
    platform::dispatch::waitOnMain([&delegate] { delegate.reset(); });
    // The empty block runs after the work queued before it, including anything posted while the
    // delegate was released. Only then are the stores and the center destroyed.
    platform::dispatch::waitOnMain([] {});
    services_.reset();
    threads_.stop();
}

} // namespace SystemAssist
