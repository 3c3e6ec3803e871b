/*
 * Ties a set of clients to the life of one helper connection, using two queues. State changes
 * arrive on the main queue and raise generation_; a connected state sends the slow creations to
 * the task pool, while other states queue a teardown on the main queue. Pool work carries the
 * generation it began under and goes back to the main queue, blocking, to check that number and to
 * store, so it must not itself run on the main queue. The notification-centre restart uses the
 * same two queues but no generation.
 */
#include "Wexlo/Shell/ShellAppServices.hpp"

#include "stats/Client/DeviceStatsClient.hpp"

#include "WexClassic/Client/BluetoothClassicClient.hpp"
#include "WexCore/DeviceSettings/DeviceSettingsManager.hpp"
#include "WexCore/Host/WCHostCapabilities.hpp"
#include "WexCore/Preferences/SyncedPreferences.hpp"

#include "WexFoundation/Host/WexloProcess.hpp"

#include "platform/dispatch/MainQueue.hpp"

#include <cctype>
#include <stdexcept>

namespace Wexlo {

using platform::xpc::XPCConnectionState;

namespace {

const char* stateText(XPCConnectionState state) {
    switch (state) {
    case XPCConnectionState::connected:
        return "Connected";
    case XPCConnectionState::notConnected:
        return "Not Connected";
    case XPCConnectionState::disconnected:
        return "Disconnected";
    case XPCConnectionState::failed:
        return "Failed";
    }
    // The switch has no default label, so a compiler with switch warnings on can point out a newly
    // added state. This return covers a value outside the listed ones.
    return "Unknown";
}

// An exception of the WexBase::Error family gives its own description; others fall back to what().
std::string describe(const std::exception& error) {
    if (const auto* ours = dynamic_cast<const WexBase::Error*>(&error)) return ours->errorDescription();
    return error.what();
}

} // namespace

// Checks before anything is built, so the code behind it may dereference these options without
// testing them again. The preferences are needed only by the default statistics maker, so a caller
// that brings its own maker may leave them out.
std::shared_ptr<ShellAppServices> ShellAppServices::make(Options options) {
    if (!options.mainClient) throw std::invalid_argument("ShellAppServices needs the helper service client");
    if (!options.deviceSettings) throw std::invalid_argument("ShellAppServices needs the device settings manager");
    if (!options.notificationCenter) throw std::invalid_argument("ShellAppServices needs the notification-centre restart");
    if (!options.makeStatsClient && !options.preferences) {
        throw std::invalid_argument("ShellAppServices needs the preferences or a statistics client maker");
    }
    // The constructor is private, which rules out std::make_shared. The object has to be owned by
    // a shared_ptr before activate() runs, since weak_from_this() and shared_from_this() depend on
    // that owner.
    return std::shared_ptr<ShellAppServices>(new ShellAppServices(std::move(options)));
}

ShellAppServices::ShellAppServices(Options options)
    : options_(std::move(options)), logger_(WexFoundation::DiskLog::xpc().prefixed("ShellAppServices")) {
    // Filled in before the makers below, because the default makeActionsClient copies this queue
    // out of the optional.
    if (!options_.mainQueue) options_.mainQueue = platform::dispatch::mainQueue();
    // With several blocks running at once, the creations of a new connection can overlap those of
    // an ended one; the generation check in create() keeps their results apart.
    if (!options_.taskPool) {
        options_.taskPool = platform::dispatch::DispatchQueue("ShellAppServices", {.width = 4});
    }
    if (!options_.makeActionsClient) {
        options_.makeActionsClient = [queue = *options_.mainQueue] {
            return std::make_shared<WexUI::DeviceActionsClient>(nullptr, queue, WexUI::DeviceActionsClient::Options{});
        };
    }
    if (!options_.makeStatsClient) {
        // Holds the preferences themselves and not this object, so the eligibility callback does
        // not depend on the hub's lifetime. make() has already ensured that they are set whenever
        // this default is used. A missing endpoint is thrown as an error, which create() logs as a
        // failed creation.
        options_.makeStatsClient = [preferences = options_.preferences](const Address& address) {
            if (!address.endpointValue()) throw WexBase::Error("The helper relayed no statistics endpoint");
            return WexStats::DeviceStatsClient::create(
                nullptr, *address.endpointValue(),
                {.isDeviceEligibleForStats = [preferences](const std::string& id) {
                    return preferences->isDeviceEligibleForStats(id);
                }});
        };
    }
    if (!options_.makeClassicClient) {
        options_.makeClassicClient = [](const Address& address) { return WexClassic::BluetoothClassicClient::make(address); };
    }
    if (!options_.makeSystemAssistClient) {
        // The HUD suppression service's client has nothing to bind yet.
        options_.makeSystemAssistClient = [](const Address&) { return std::make_shared<WexUI::SystemAssistClient>(); };
    }
    if (!options_.makeWidgetManagerClient) {
        options_.makeWidgetManagerClient = [](const Address&) {
            // The widget host is reached by its own name; the relayed endpoint only proves the helper runs.
            return std::make_shared<WexUI::WidgetManagerClient>(WexUI::WidgetManagerClient::Options{});
        };
    }
    if (!options_.activateClassicClient) {
        options_.activateClassicClient = [](WexClassic::BluetoothClassicClient& client) { client.activate(); };
    }
    if (!options_.osVersion) options_.osVersion = [] { return LodoFoundation::SoftwareVersion::currentOS(); };
}

// Made without a lock. activate() calls this before it subscribes, so when createClients() asks
// for it on the pool the pointer is already set and is only read.
const std::shared_ptr<WexUI::DeviceActionsClient>& ShellAppServices::actionsClient() {
    if (!actionsClient_) actionsClient_ = options_.makeActionsClient();
    return actionsClient_;
}

void ShellAppServices::activate() {
    logger_.log("Activate");
    const auto& client = actionsClient();
    // The publisher hands over the current state at once, then each change.
    xpcConnectionObservation_ = client->connectionStateChanges().sink([weak = weak_from_this()](const XPCConnectionState& state) {
        // The observation is a member of this object, so a strong capture in its callback would be
        // a cycle that keeps both alive. Once the hub is gone the lock fails and the change is
        // ignored.
        if (const auto self = weak.lock()) self->connectionStateDidChange(state);
    });
    // Activated after subscribing, so that the state changes this sets off reach the sink.
    client->activate();
}

// The number rises on every change, not just on Connected. Say Connected takes 1 and Disconnected
// 2: a creation still running under 1 finds 2 and drops its client, and the next Connected works
// under 3.
void ShellAppServices::connectionStateDidChange(XPCConnectionState state) {
    logger_.log(std::string("XPC connection state: ") + stateText(state));
    // The state arrives on the main queue (the current one at subscription
    // from activate(), itself on the main queue): the generation is main-queue state.
    const auto generation = ++generation_;
    if (state == XPCConnectionState::connected) {
        options_.taskPool->async([self = shared_from_this(), generation] { self->createClients(generation); });
        return;
    }
    // The clients go first and the flag second, so an observer told that the connection is false
    // finds them already empty. The block is queued before a later Connected can queue its stores,
    // so it does not wipe that connection's clients.
    options_.mainQueue->async([self = shared_from_this()] {
        self->tearDownClients();
        self->hasHelperConnection_->setWrappedValue(false);
    });
}

// Visits the main queue twice, with the slow creation between the visits so that it does not hold
// that queue. The first visit skips stale work and clients already present; the second checks the
// generation again, since it may have moved during creation(). isMissing is not asked twice: a
// generation belongs to one state change, whose creations run in turn.
template <class Client>
void ShellAppServices::create(std::uint64_t generation, const char* what, const std::function<bool()>& isMissing,
                              const std::function<Client()>& creation, const std::function<void(Client)>& store) {
    // Reads main-queue state, so call it only inside a block on that queue. The bare `this` is
    // enough because the pool block that runs createClients() holds a shared_ptr.
    const auto current = [this, generation] { return generation == generation_; };
    if (!options_.mainQueue->sync([&] { return current() && isMissing(); })) return;
    logger_.log(std::string("Creating ") + what + " client");
    Client client;
    try {
        client = creation();
    } catch (const std::exception& error) {
        // Puts the name at the start of a sentence: "stats" gives "S" plus "tats", so the line
        // reads "Stats client creation failed." The name must not be empty.
        logger_.errorLog(std::string(1, static_cast<char>(std::toupper(what[0]))) + (what + 1) + " client creation failed. " +
                         describe(error));
        // Returning here, and not rethrowing, lets createClients() carry on with the next client.
        return;
    }
    options_.mainQueue->sync([&] {
        if (!current()) {
            logger_.log(std::string("Dropping the ") + what + " client made for a connection that has ended");
            return;
        }
        store(client);
        logger_.log(std::string(1, static_cast<char>(std::toupper(what[0]))) + (what + 1) + " client created");
    });
}

// The lambdas may capture `this` bare because create() uses them up before it returns. The local
// copy of the actions client keeps it alive through all the creations.
void ShellAppServices::createClients(std::uint64_t generation) {
    const auto client = actionsClient();
    create<StatsClient>(
        generation, "stats", [this] { return !statsClient_->currentValue(); },
        [this, client] { return options_.makeStatsClient(client->createStatsClient()); },
        [this](StatsClient made) { statsClient_->setWrappedValue(std::move(made)); });
    create<ClassicClient>(
        generation, "classic", [this] { return !classicClient_->currentValue(); },
        [this, client] { return options_.makeClassicClient(client->createBluetoothClassicClient()); },
        [this](ClassicClient made) {
            // Publishing, handing over and starting happen in one main-queue block and in this
            // order, so both holders have the client before it is activated. The pointer is
            // copied, not moved, because the later lines still need it.
            classicClient_->setWrappedValue(made);
            options_.deviceSettings->setClassicClient(made);
            options_.activateClassicClient(*made);
        });
    // When the gate is closed the helper is not asked for this endpoint and systemAssistClient_
    // stays empty.
    if (systemAssistIsSupported()) {
        create<std::shared_ptr<WexUI::SystemAssistClient>>(
            generation, "system assist", [this] { return !systemAssistClient_.value(); },
            [this, client] { return options_.makeSystemAssistClient(client->createSystemAssistClient()); },
            [this](std::shared_ptr<WexUI::SystemAssistClient> made) { systemAssistClient_.set(std::move(made)); });
    }
    // Each store above has finished before create() returns, so an observer that sees the flag
    // turn true finds the clients that could be made already in place.
    options_.mainQueue->async([self = shared_from_this(), generation] {
        // True whatever the creations achieved: the panes show the helper as
        // reachable and each missing client stays empty until the next Connected.
        if (generation == self->generation_) self->hasHelperConnection_->setWrappedValue(true);
    });
}

bool ShellAppServices::systemAssistIsSupported() const {
    return WexCore::WCHostCapabilities::systemHUDCanBeDisabled(options_.osVersion());
}

// Main queue only. It releases just the references held here, so a pane that copied a pointer
// keeps its client alive until it lets go. Running it with nothing stored is normal, as the first
// state reported may be one other than Connected.
void ShellAppServices::tearDownClients() {
    logger_.log("Tearing down clients");
    statsClient_->setWrappedValue(nullptr);
    classicClient_->setWrappedValue(nullptr);
    systemAssistClient_.set(nullptr);
    widgetManagerClient_.set(nullptr);
}

std::shared_ptr<WexUI::WidgetManagerClient> ShellAppServices::fetchWidgetManagerClient() {
    // The sync() calls below would wait for the very queue they are blocking, so such a call is
    // refused at once.
    if (options_.mainQueue->isCurrent()) throw std::logic_error("fetchWidgetManagerClient() blocks: not on the main queue");
    // Read before the look-up and the creation, so that a state change at any point after this
    // shows up in the comparison before storing.
    const auto generation = options_.mainQueue->sync([this] { return generation_; });
    if (auto stored = options_.mainQueue->sync([this] { return widgetManagerClient_.value(); })) return stored;
    logger_.log("Creating widget manager client");
    std::shared_ptr<WexUI::WidgetManagerClient> made;
    try {
        made = options_.makeWidgetManagerClient(actionsClient()->createWidgetManagerClient());
    } catch (const std::exception& error) {
        logger_.errorLog("Widget manager client creation failed. " + describe(error));
        // Nothing is stored on failure, so the next call tries again.
        return nullptr;
    }
    // Kept for the next caller while the connection it was made on lasts.
    options_.mainQueue->sync([&] {
        // The connection changed meanwhile: the caller still receives the client it asked for, but
        // the client is not kept for others.
        if (generation != generation_) return;
        // Two callers can both find nothing stored and each make a client. The first to arrive
        // here has its client kept; the second discards its own and returns the stored one, so
        // both end up sharing it.
        if (const auto stored = widgetManagerClient_.value()) {
            made = stored;
        } else {
            widgetManagerClient_.set(made);
        }
    });
    return made;
}

void ShellAppServices::restartNotificationCenter(std::function<void(bool cleared)> completion) {
    options_.taskPool->async([self = shared_from_this(), completion = std::move(completion)] {
        try {
            self->options_.notificationCenter->restart();
            self->logger_.log("NotificationCenter restart OK");
        } catch (const std::exception& error) {
            self->logger_.errorLog("NotificationCenter restart failed. " + describe(error));
        }
        // Reached after success and failure alike, since the catch above does not return. The
        // captured self keeps the hub alive through the delay.
        self->options_.mainQueue->asyncAfter(std::chrono::seconds(2), [self, completion] { self->clearWidgetCaches(completion); });
    });
}

void ShellAppServices::clearWidgetCaches(std::function<void(bool cleared)> completion) {
    actionsClient()->clearWidgetCachesReporting([self = shared_from_this(), completion = std::move(completion)](bool cleared) {
        self->logger_.log("Clear widget caches received actions service reply");
        // Moves the reply to the main queue, whichever thread it came on. The inner block is
        // queued first but cannot start until this one ends, which is what puts the completion
        // ahead of the registration line.
        self->options_.mainQueue->async([self, completion, cleared] {
            self->options_.mainQueue->async([self] { self->postHelperApplicationRegistered(); });
            if (completion) completion(cleared);
        });
    });
}

void ShellAppServices::postHelperApplicationRegistered() {
    // No program on Linux desktops listens for the registration announcement
    // ("com.dovez.LaunchServices.applicationRegistered"); the line marks where it goes.
    logger_.log("Helper application registered: " + WexFoundation::kHelperAppBundleID());
}

} // namespace Wexlo
