/*
 * Carries out device requests by checking them, resolving their target to a Bluetooth address and
 * handing them to the functions in options_. Connections are the one kind tracked here: connect()
 * stores the reply under a number in pending_, guarded by lock_, and either the connection's
 * answer or a cancellation takes it out through finish(). Calls that may block, such as the widget
 * and Now Playing fetches, run on a worker task, where an exception becomes an error reply. Some
 * Now Playing calls fall back to the base service when their option is not set.
 */
#include "WexUI/Coordinator/HelperDeviceActions.hpp"

#include "WexUI/WexUILog.hpp"

#include "WexFoundation/Localization/LocalizedStrings.hpp"

#include "mobile-device-client/Device/MobileDeviceUDID.hpp"

#include "WexFoundation/Concurrency/Task.hpp"


#include <vector>

namespace WexUI {

namespace {

// The logger is built at first use and then reused, so the returned reference stays valid.
const WexFoundation::DiskLog& helperActionsLog() {
    static const auto logger = WexUILog::deviceActions().prefixed("HelperDeviceActions");
    return logger;
}

using FailureCode = DeviceActionsDomain::Code;

// A connection's failure reason: the message of the error that ended it.
ConnectionResponse connectionFailure(const WexBase::DomainError& error) {
    return ConnectionResponse::failure(error.errorDescription());
}

// The widget's entry for what plays: the image and its bytes only when the
// widget takes artwork, drawn in the artwork theme when an image remains.
NowPlayingWidgetEntry widgetEntryFor(WexNowPlaying::NowPlayingInfo info, const NowPlayingWidgetEntryConfiguration& configuration) {
    // The artwork is removed before the theme is chosen below, so a widget that takes no artwork
    // gets the system theme even if the item had an image.
    if (!configuration.includesArtwork) {
        info.artwork = {};
        info.artworkData.reset();
    }
    const auto theme = info.artwork.wrappedValue ? NowPlayingWidgetTheme::artwork : NowPlayingWidgetTheme::system;
    // The theme was worked out beforehand because info is moved from here; reading its artwork
    // after the move would not be reliable.
    return {.date = WexBase::Date::now(), .info = std::move(info), .theme = theme};
}

// Runs a blocking member on a worker: done (none), or the thrown reason.
template <class Member, class... Arguments>
void runOnWorker(const Member& member, std::function<void(WexBase::Outcome<void>)> reply, Arguments... arguments) {
    // The function, the reply and the arguments are copied or moved into the task, since it may
    // run after the caller's references are gone. It therefore needs no pointer to the service
    // object either.
    WexFoundation::Task<>::start([member, reply = std::move(reply), arguments...] {
        try {
            member(arguments...);
        } catch (const std::exception& error) {
            return reply(DeviceActionsDomain::from(error));
        }
        // Outside the try block, so an exception thrown by the reply itself does not lead to a
        // second reply carrying an error.
        reply({});
    });
}

} // namespace

// The object has to be owned by a shared_ptr: the connection callbacks and the menu items use
// weak_from_this(), and the listening mode task uses shared_from_this(), which throws when there
// is no owner.
std::shared_ptr<HelperDeviceActions> HelperDeviceActions::make(Options options) {
    return std::shared_ptr<HelperDeviceActions>(new HelperDeviceActions(std::move(options)));
}

void HelperDeviceActions::connect(const WexCore::HeadsetConnectionRequest& request, Reply<ConnectionResponse> reply) {
    const auto resolved = options_.resolve(request.target());
    // An unresolved target is answered on the caller's thread before anything is stored, so it
    // leaves no pending entry to cancel.
    if (const auto* failure = resolved.error()) return reply(connectionFailure(*failure));
    const auto address = *resolved.value();
    // The plain connect option takes only an address, so these extras cannot be passed on. The
    // connection still goes ahead, and the log line tells why the headset keeps its modes.
    if (!options_.connectHeadset && (request.listeningMode() || request.microphoneState())) {
        helperActionsLog().log("Connecting " + request.description() +
                               ": its listening mode and microphone state are not applied without the audio router");
    }
    std::uint64_t number;
    {
        // The entry is stored before the connection starts, so an answer that comes at once finds
        // it and a cancellation can reach it. The lock is released before the option is called,
        // because such an answer enters finish(), which takes the same lock. Numbers only grow, so
        // the highest one in the map is the connection started last.
        WexBase::UnfairLockGuard guard(lock_);
        number = nextNumber_++;
        pending_.emplace(number, Pending{address, std::move(reply)});
    }
    if (options_.connectHeadset) {
        // Holds only a weak pointer, so a slow connection does not keep this object alive. The
        // number stands for the request, as two requests may have the same address.
        return options_.connectHeadset(address, request, [weak = weak_from_this(), number](WexBase::Outcome<void> connected) {
            const auto self = weak.lock();
            if (!self) return;
            const auto* failure = connected.error();
            self->finish(number, failure ? connectionFailure(*failure) : ConnectionResponse::success());
        });
    }
    // This option reports only true or false, so the failure text is made here from the address.
    options_.connect(address, [weak = weak_from_this(), number, address](bool connected) {
        const auto self = weak.lock();
        if (!self) return;
        self->finish(number, connected ? ConnectionResponse::success()
                                       : ConnectionResponse::failure("The headset " + address.stringRepresentation() +
                                                                     " did not connect"));
    });
}

// Whoever removes the entry first gives the one answer. If connection 7 is cancelled and its
// success arrives later, the second call finds no entry and returns, so the caller does not hear
// twice.
void HelperDeviceActions::finish(std::uint64_t number, const ConnectionResponse& response) {
    Reply<ConnectionResponse> reply;
    {
        WexBase::UnfairLockGuard guard(lock_);
        const auto found = pending_.find(number);
        if (found == pending_.end()) return;
        reply = std::move(found->second.reply);
        pending_.erase(found);
    }
    // Called after the lock is released, because a reply may start or cancel another connection
    // and would then need the same lock.
    reply(response);
}

// Answers every request waiting on this address as cancelled; it calls none of the options. The
// reply comes even when nothing was pending.
void HelperDeviceActions::cancelConnection(const Address& address, Done reply) {
    std::vector<std::uint64_t> numbers;
    {
        WexBase::UnfairLockGuard guard(lock_);
        for (const auto& [number, pending] : pending_) {
            if (pending.address == address) numbers.push_back(number);
        }
    }
    // The numbers were gathered first because finish() takes the lock itself and erases from the
    // map, which must not happen during the loop above. A connection that ended in between is
    // simply not found any more.
    for (const auto number : numbers) finish(number, ConnectionResponse::cancelled());
    reply();
}

void HelperDeviceActions::cancelPendingConnection() {
    std::optional<std::uint64_t> latest;
    {
        WexBase::UnfairLockGuard guard(lock_);
        // The map is ordered by number, so its last key is the newest request: with 3, 5 and 8
        // pending, 8 is cancelled and the other two keep waiting.
        if (!pending_.empty()) latest = pending_.rbegin()->first;
    }
    if (latest) finish(*latest, ConnectionResponse::cancelled());
}

void HelperDeviceActions::disconnect(const Address& address, Reply<bool> reply) { options_.disconnect(address, reply); }

// The common last step of the device and widget link routes, once each has an address.
void HelperDeviceActions::setMode(const Address& address, WexFoundation::ListeningMode mode,
                                  Reply<WexBase::Outcome<void>> done) {
    options_.setListeningMode(address, mode, std::move(done));
}

void HelperDeviceActions::setListeningMode(WexFoundation::ListeningMode mode, const WexFoundation::Device& device,
                                           Reply<WexBase::Outcome<WexFoundation::Device>> reply) {
    // A record with a full six-byte address is used directly; any other length goes through a
    // lookup by device id. The explicit Outcome gives both branches the same type.
    const auto resolved = device.address.size() == 6 ? WexBase::Outcome<Address>(Address(device.address))
                                                     : options_.resolve(Target::deviceID(device.id));
    if (const auto* failure = resolved.error()) return reply(*failure);
    setMode(*resolved.value(), mode, [reply, device, mode](WexBase::Outcome<void> set) {
        if (const auto* failure = set.error()) return reply(*failure);
        // The reply carries the caller's record with only the mode replaced, and only after the
        // change succeeded. The device is not read again, so its other fields are as old as the
        // request.
        auto changed = device;
        changed.currentListeningMode = mode;
        reply(changed);
    });
}

void HelperDeviceActions::setListeningModeOnCurrentHeadset(WexFoundation::ListeningMode mode,
                                                           Reply<WexBase::Outcome<WexFoundation::Device>> reply) {
    if (!options_.zorPodsWidgetEntry) return reply(DeviceActionsDomain::error(FailureCode::notOffered, kNotOffered));
    // The widget's entry blocks on the feeds: asked on a worker.
    WexFoundation::Task<>::start([self = shared_from_this(), mode, reply = std::move(reply)] {
        // The task holds a strong pointer, unlike the connection callbacks, because it reads
        // options_ on the worker and then calls back into this object.
        std::optional<ZorPodsWidgetEntryV2> entry;
        try {
            entry = self->options_.zorPodsWidgetEntry();
        } catch (const std::exception& error) {
            return reply(DeviceActionsDomain::from(error));
        }
        // A placeholder entry does not stand for a real headset, so it is refused in the same way
        // as no entry at all.
        if (!entry || entry->isPlaceholder) {
            return reply(DeviceActionsDomain::error(FailureCode::noDevice, "No headset is shown to change the listening mode of"));
        }
        self->setListeningMode(mode, entry->viewModel.device(), reply);
    });
}

// Sorts the link by its type: showing the status window and setting a mode are tested by name, and
// whatever is left is taken as a request to connect the link's device.
void HelperDeviceActions::performWidgetAction(const WUIWidgetDeepLink& link, Reply<WexBase::Outcome<void>> reply) {
    if (const auto* show = std::get_if<WUIWidgetDeepLink::ShowStatusWindow>(&link.value())) {
        return reply(options_.showStatusWindow(show->deviceID));
    }
    if (const auto* setting = std::get_if<WUIWidgetDeepLink::SetListeningMode>(&link.value())) {
        // The link carries only a device id, so the address has to be looked up before the mode
        // can be set.
        const auto resolved = options_.resolve(Target::deviceID(setting->deviceID));
        if (const auto* failure = resolved.error()) return reply(*failure);
        return setMode(*resolved.value(), setting->mode, reply);
    }
    connect(WexCore::HeadsetConnectionRequest(Target::deviceID(link.deviceID()), std::nullopt, std::nullopt),
            [reply](ConnectionResponse response) {
                // Turns the connection's response into a plain outcome. Failure keeps its reason,
                // a cancellation gets its own code so that callers can tell the two apart, and the
                // rest is success.
                if (const auto* failure = std::get_if<ConnectionResponse::Failure>(&response.value())) {
                    return reply(DeviceActionsDomain::error(FailureCode::failed, failure->reason));
                }
                if (std::holds_alternative<ConnectionResponse::Cancelled>(response.value())) {
                    return reply(DeviceActionsDomain::error(FailureCode::cancelled, "The connection was cancelled"));
                }
                reply({});
            });
}

void HelperDeviceActions::configureBatteryAlerts(const WexFoundation::Device& device, Reply<WexBase::Outcome<void>> reply) {
    // The option returns its outcome directly, so the reply is called on the caller's thread
    // before this method returns.
    reply(options_.showBatteryAlerts(device));
}

void HelperDeviceActions::showHeadsetContextMenu(const DeviceListViewModel& entry, const std::optional<ScreenPoint>& at) {
    const auto& device = entry.device();
    // Menu items can outlive this call and even this object, so they hold a weak pointer and their
    // own copy of the address or device. Choosing an item after the object is gone does nothing.
    const auto self = weak_from_this();
    std::vector<HeadsetMenuItem> items;
    // The choice is made once, when the menu is built, so an open menu keeps its item if the
    // headset connects or disconnects meanwhile.
    if (device.isConnectedToHost) {
        items.push_back({WexFoundation::LocalizedStrings::loc_DisconnectMenuItem(), [self, address = Address(device.address)] {
                             if (const auto actions = self.lock()) actions->disconnect(address, [](bool) {});
                         }});
    } else {
        items.push_back({WexFoundation::LocalizedStrings::loc_ConnectMenuItem(), [self, device] {
                             if (const auto actions = self.lock()) {
                                 actions->connect(WexCore::HeadsetConnectionRequest(device), [](ConnectionResponse) {});
                             }
                         }});
    }
    options_.presentMenu(std::move(items), at);
}

void HelperDeviceActions::fetchZorPodsWidgetEntry(Reply<WexBase::Outcome<std::optional<ZorPodsWidgetEntryV2>>> reply) {
    if (!options_.zorPodsWidgetEntry) return reply(DeviceActionsDomain::error(FailureCode::notOffered, kNotOffered));
    // Copies the option into the task, which then does not need this object. An empty entry is
    // passed on as a successful answer without a value, so callers must tell it from an error.
    WexFoundation::Task<>::start([entry = options_.zorPodsWidgetEntry, reply = std::move(reply)] {
        std::optional<ZorPodsWidgetEntryV2> answer;
        try {
            answer = entry();
        } catch (const std::exception& error) {
            return reply(DeviceActionsDomain::from(error));
        }
        reply(std::move(answer));
    });
}

void HelperDeviceActions::clearAssetCaches(Reply<WexBase::Outcome<void>> reply) {
    // The option receives the reply itself, so it decides when and on which thread the caller is
    // answered; the next two methods work the same way.
    options_.clearAssetCaches(std::move(reply));
}

void HelperDeviceActions::clearWidgetCaches(Reply<WexBase::Outcome<void>> reply) {
    options_.clearWidgetCaches(std::move(reply));
}

void HelperDeviceActions::relayedEndpoint(RelayedService service, Reply<WexBase::Outcome<platform::xpc::XPCEndpoint>> reply) {
    options_.relayedEndpoint(service, std::move(reply));
}

void HelperDeviceActions::restoreMobileDevice(const std::string& id, const std::optional<WexBase::Data>& address,
                                              Reply<WexBase::Outcome<void>> reply) {
    // Both checks come before the task starts, so a malformed request is refused without reaching
    // the refresh.
    if (!WexIMDClient::isValidMobileDeviceUDID(id)) {
        return reply(DeviceActionsDomain::error(FailureCode::invalidRequest, "The device id is not a mobile device's."));
    }
    // A missing address passes, and so does one of up to 6 bytes; 7 bytes are refused.
    if (address && address->size() > 6) {
        return reply(DeviceActionsDomain::error(FailureCode::invalidRequest, "The device address is longer than six bytes."));
    }
    WexFoundation::Task<>::start([refresh = options_.refreshRestoredMobileDevice, id, reply = std::move(reply)] {
        try {
            // Success is reported once the refresh returns without throwing; it gives no value
            // back.
            refresh(id);
        } catch (const std::exception& error) {
            return reply(DeviceActionsDomain::from(error));
        }
        reply({});
    });
}

void HelperDeviceActions::nowPlayingFetchCurrentInfo(Reply<WexBase::Outcome<std::optional<WexNowPlaying::NowPlayingInfo>>> reply) {
    // Without this option the base class answers. The widget entry below goes through this method
    // too and so gets the same fallback.
    if (!options_.nowPlayingInfo) return DeviceActionsService::nowPlayingFetchCurrentInfo(std::move(reply));
    WexFoundation::Task<>::start([info = options_.nowPlayingInfo, reply = std::move(reply)] {
        std::optional<WexNowPlaying::NowPlayingInfo> current;
        try {
            current = info();
        } catch (const std::exception& error) {
            return reply(DeviceActionsDomain::from(error));
        }
        reply(std::move(current));
    });
}

void HelperDeviceActions::nowPlayingFetchWidgetEntry(const NowPlayingWidgetEntryConfiguration& configuration,
                                                     Reply<WexBase::Outcome<std::optional<NowPlayingWidgetEntry>>> reply) {
    // The configuration is captured by copy because the answer arrives later, usually from the
    // worker, when the caller's reference may be gone.
    nowPlayingFetchCurrentInfo([configuration, reply = std::move(reply)](auto answer) {
        auto* info = answer.value();
        // Three cases are kept apart: no value means an error, which is passed on; a value holding
        // an empty optional means there is no current item, answered with an empty entry;
        // otherwise the item is moved into the widget's entry.
        if (!info) return reply(*answer.error());
        if (!*info) return reply(std::optional<NowPlayingWidgetEntry>());
        reply(std::optional(widgetEntryFor(std::move(**info), configuration)));
    });
}

void HelperDeviceActions::nowPlayingFetchWidgetLauncherState(
    bool requestMusicAuthorization, const NowPlayingWidgetEntryConfiguration& configuration,
    Reply<WexBase::Outcome<std::optional<WexNowPlaying::NowPlayingLauncherState>>> reply) {
    const auto& fetch = options_.nowPlaying.fetchLauncherState;
    if (!fetch) return DeviceActionsService::nowPlayingFetchWidgetLauncherState(requestMusicAuthorization, configuration, std::move(reply));
    // Although fetch is a reference to the option, capturing it by value copies the function, so
    // the task stays valid if this object goes away first.
    WexFoundation::Task<>::start([fetch, requestMusicAuthorization, configuration, reply = std::move(reply)] {
        std::optional<WexNowPlaying::NowPlayingLauncherState> state;
        try {
            state = fetch(requestMusicAuthorization, configuration);
        } catch (const std::exception& error) {
            return reply(DeviceActionsDomain::from(error));
        }
        reply(std::move(state));
    });
}

void HelperDeviceActions::nowPlayingSendCommand(const WexNowPlaying::NowPlayingCommand& command, Reply<WexBase::Outcome<void>> reply) {
    // The option is tested on the caller's thread, as an empty std::function would throw on the
    // worker and come back as an unclear error.
    if (!options_.nowPlaying.sendCommand) return DeviceActionsService::nowPlayingSendCommand(command, std::move(reply));
    runOnWorker(options_.nowPlaying.sendCommand, std::move(reply), command);
}

void HelperDeviceActions::nowPlayingPlayContentItem(const WexNowPlaying::NowPlayingContentItem& item,
                                                    Reply<WexBase::Outcome<void>> reply) {
    if (!options_.nowPlaying.playContentItem) return DeviceActionsService::nowPlayingPlayContentItem(item, std::move(reply));
    // The item is passed by value into the task, so the caller may let go of its own as soon as
    // this returns.
    runOnWorker(options_.nowPlaying.playContentItem, std::move(reply), item);
}

void HelperDeviceActions::nowPlayingLaunchApp(const WexNowPlaying::NowPlayingAppRecord& app, Reply<WexBase::Outcome<void>> reply) {
    if (!options_.nowPlaying.launchApp) return DeviceActionsService::nowPlayingLaunchApp(app, std::move(reply));
    // The reply tells that the launch function returned or threw, and it is called on the worker,
    // not on the caller's thread.
    runOnWorker(options_.nowPlaying.launchApp, std::move(reply), app);
}

} // namespace WexUI
