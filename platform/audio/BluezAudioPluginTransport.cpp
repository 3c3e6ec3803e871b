/*
 * Turns plug-in messages into BlueZ calls and waits for headset devices to appear. A connection
 * parses each message, starts any profile connection from send() itself, then queues any unhide
 * request on the transport's worker. There the profile switcher is asked, the device list is
 * watched until the sides show or time runs out, and the outcome is delivered as an event on the
 * connection's own queue. Connections share one Impl, and with it the BlueZ manager, the worker
 * and the clock, but hold it only weakly.
 */
#include "platform/audio/BluezAudioPluginTransport.hpp"

#include "platform/audio/Selectors.hpp"
#include "platform/bluetooth/BluezObjectManager.hpp"
#include "platform/log/Logger.hpp"

#include "WexBase/BuildIdentity.hpp"
#include "WexBase/UnfairLock.hpp"

#include <fmt/format.h>
#include <sdbus-c++/sdbus-c++.h>

#include <algorithm>
#include <stdexcept>
#include <stop_token>

namespace platform::audio {

using WexBase::Value;

namespace {

const log::Logger& pluginLog() {
    static const log::Logger logger(WexBase::BuildIdentity::identifier("Wexlo"), "AudioPlugin");
    return logger;
}

// The parts of a sent message this transport acts on.
struct Request {
    std::string address;  // "AA:BB:CC:DD:EE:FF"
    std::string link;     // "tacl", "tsco", "tlea"
    bool connectProfile = false;
    bool unhide = false;
};

// Splits the UID at its last dash: "AA:BB:CC:DD:EE:FF-tacl" gives the address "AA:BB:CC:DD:EE:FF"
// and the link "tacl". Another message ID, a missing UID or a UID without a dash gives nothing,
// and send() then ignores the message.
std::optional<Request> parse(const Value& message) {
    if (message["kBTAudioMsgId"].integerValue() != 3) return std::nullopt;
    const auto* uid = message["kBTAudioMsgDeviceUid"].stringValue();
    if (!uid) return std::nullopt;
    const auto dash = uid->rfind('-');
    if (dash == std::string::npos) return std::nullopt;
    Request request{.address = uid->substr(0, dash), .link = uid->substr(dash + 1)};
    const Value& arguments = message["kBTAudioMsgArgs"];
    const bool owned =
        arguments["kBTAudioMsgPropertyOwnershipStateChanged"]["kBTAudioMsgPropertyOwnershipState"].boolValue() == true;
    const bool hijacked = arguments["kBTAudioMsgPropertyOwnershipHijack"].boolValue() == true;
    request.connectProfile = owned || hijacked;
    request.unhide = arguments["kBTAudioMsgPropertyIsHidden"].boolValue() == false;
    return request;
}

std::string upperCased(std::string text) {
    // The parameter is unsigned char because std::toupper is undefined for negative values other
    // than EOF.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

// "AA-BB-CC-DD-EE-FF:output", the sound server's UID of the headset's side.
std::string deviceUID(const std::string& address, bool output) {
    std::string dashed = upperCased(address);
    std::replace(dashed.begin(), dashed.end(), ':', '-');
    return dashed + (output ? ":output" : ":input");
}

} // namespace

bool profileConnectionIsUnderway(const bluetooth::BluezCallError& error) {
    return error.code == bluetooth::BluezCallError::Code::inProgress ||
           error.code == bluetooth::BluezCallError::Code::alreadyConnected;
}

struct BluezAudioPluginTransport::Impl {
    explicit Impl(Options options_)
        : options(std::move(options_)), clock(options.clock ? *options.clock : dispatch::Clock::steady()),
          worker("BluezAudioPluginTransport", {.clock = &clock}) {
        if (!options.audio) throw std::invalid_argument("BluezAudioPluginTransport needs the audio system");
        // The cast gives null when the audio system is no switcher; unhide() then skips the switch
        // and only waits for the devices.
        if (!options.switcher) options.switcher = std::dynamic_pointer_cast<BluetoothProfileSwitcher>(options.audio);
    }

    // Makes the manager on first use, under the lock so that concurrent callers share one attempt.
    // The flag is set before trying, so a failure is logged once and later calls return null
    // without trying again.
    std::shared_ptr<bluetooth::BluezObjectManager> bluez() {
        WexBase::UnfairLockGuard guard(lock);
        if (!bluezMade) {
            bluezMade = true;
            try {
                bluezManager = options.bluez ? options.bluez() : bluetooth::BluezObjectManager::connect();
            } catch (const std::exception& error) {
                pluginLog().error(fmt::format("No BlueZ: {}", error.what()));
            }
        }
        return bluezManager;
    }

    void connectProfile(const std::string& address, const std::string& link) {
        // Any other link, "tlea" included, has no UUID here and is left alone without an error.
        const char* uuid = link == "tacl" ? kA2DPSinkUUID : link == "tsco" ? kHandsfreeUUID : nullptr;
        if (!uuid) return;
        const auto manager = bluez();
        const auto wanted = bluetooth::BluetoothAddress::fromString(address);
        if (!manager || !wanted) return;
        const auto find = [&]() -> std::optional<std::string> {
            for (const auto& device : manager->devices()) {
                if (device.address == wanted) return device.path;
            }
            return std::nullopt;
        };
        auto path = find();
        // Just connected: the objects may still be loading.
        if (!path && manager->waitUntilCurrent(std::chrono::seconds(1))) path = find();
        if (!path) {
            pluginLog().error(fmt::format("No BlueZ device {}", address));
            return;
        }
        // The outcome arrives through a callback, so address and link are captured by copy: the
        // references passed to this method may be gone by then.
        manager->call(
            *path, "org.bluez.Device1", "ConnectProfile", [uuid](sdbus::MethodCall& call) { call << std::string(uuid); },
            [address, link](const bluetooth::CallOutcome& outcome) {
                if (outcome && !profileConnectionIsUnderway(*outcome)) pluginLog().error(fmt::format("ConnectProfile {} {}: {}", address, link, outcome->name));
            });
    }

    // Whether the side is in the device list and not hidden.
    bool isVisible(const std::string& uid) const {
        const auto id = readValue<ObjectID>(*options.audio, kSystemObject, {selector::kDeviceForUID}, bytesOf(uid));
        if (!id || *id == kUnknownObject) return false;
        std::vector<ObjectID> devices;
        try {
            devices = getIDs(*options.audio, kSystemObject, {selector::kDevices});
        } catch (const AudioObjectError&) {
            return false;
        }
        if (std::find(devices.begin(), devices.end(), *id) == devices.end()) return false;
        return readValue<std::uint32_t>(*options.audio, *id, {selector::kIsHidden}).value_or(0) == 0;
    }

    // Nothing when the link's sides showed up in time; else why not.
    std::optional<std::string> unhide(const std::string& address, const std::string& link) {
        const bool sco = link == "tsco";
        if (!sco && link != "tacl") return fmt::format("Unhiding {} is not supported", link);
        // SCO needs both the output and the input side; A2DP needs the output alone.
        const auto shown = [&] {
            return isVisible(deviceUID(address, true)) && (!sco || isVisible(deviceUID(address, false)));
        };
        // Sides already listed need no profile switch.
        if (shown()) return std::nullopt;
        // Each change of the device list ends a pause at once; the pause is
        // only the bound for a system that does not tell.
        const auto wake = std::make_shared<ListChange>();
        // Listening starts before the profile switch, so a list change caused by the switch itself
        // is not missed. The token ends the listener on every return path.
        const WexBase::Cancellable listening = options.audio->addListener(
            kSystemObject, {kWildcard, kWildcard, kWildcardElement},
            [wake](ObjectID, const std::vector<PropertyAddress>&) { wake->tell(); });
        if (options.switcher) {
            if (auto failure = options.switcher->showDevices(
                    upperCased(address), sco ? BluetoothAudioLink::sco : BluetoothAudioLink::a2dp)) {
                return failure;
            }
        }
        const auto deadline = clock.now() + options.appearTimeout;
        while (true) {
            // Arming comes before the check: a change that lands between the check and the sleep
            // has already stopped this token, so the sleep ends at once instead of lasting a full
            // interval.
            const std::stop_token changed = wake->arm();
            if (shown()) return std::nullopt;
            // The deadline is tested after the check, so the devices get one last look once the
            // time is up.
            if (clock.now() >= deadline) break;
            // The pause never runs past the deadline: with 30 ms left and a 100 ms interval it is
            // 30 ms.
            clock.sleepFor(std::min<dispatch::Clock::Duration>(options.pollInterval, deadline - clock.now()), changed);
        }
        return fmt::format("{} did not appear", deviceUID(address, true));
    }

    // A change of the device list, told to the one waiting for it: arm()
    // before reading the list, then sleep on its token.
    struct ListChange {
        WexBase::UnfairLock lock;
        std::stop_source source WEX_GUARDED_BY(lock);
        std::stop_token arm() {
            WexBase::UnfairLockGuard guard(lock);
            // A stop source cannot be reset once stopped, so a used one is replaced. Several
            // changes before the next arm() merge into a single wake-up.
            if (source.stop_requested()) source = std::stop_source();
            return source.get_token();
        }
        void tell() {
            WexBase::UnfairLockGuard guard(lock);
            source.request_stop();
        }
    };

    Options options;
    // Declared after options, whose clock it is built from, and before worker, which keeps its
    // address. Reordering these members would break construction or leave the worker with a dead
    // clock.
    dispatch::Clock clock;
    dispatch::DispatchQueue worker;
    WexBase::UnfairLock lock;
    bool bluezMade WEX_GUARDED_BY(lock) = false;
    std::shared_ptr<bluetooth::BluezObjectManager> bluezManager WEX_GUARDED_BY(lock);
};

class BluezAudioPluginTransport::Connection final : public QueuedAudioPluginConnection,
                                                    public std::enable_shared_from_this<Connection> {
public:
    Connection(std::weak_ptr<Impl> impl, dispatch::DispatchQueue queue)
        : QueuedAudioPluginConnection(std::move(queue)), impl_(std::move(impl)) {}

    // Does nothing once the transport is gone or when the message does not parse. One message may
    // ask for both actions; the profile connection is then requested before the unhide job is
    // queued.
    void send(const Value& message) override {
        const auto impl = impl_.lock();
        const auto request = parse(message);
        if (!impl || !request) return;
        if (request->connectProfile) impl->connectProfile(request->address, request->link);
        if (!request->unhide) return;
        std::weak_ptr<Connection> weak = weak_from_this();
        // The job holds Impl strongly, so the wait can finish after the transport is destroyed,
        // but the connection only weakly, so a dropped connection is not kept alive for up to
        // appearTimeout and simply gets no event.
        impl->worker.async([weak, impl, request = *request] {
            const auto failure = impl->unhide(request.address, request.link);
            const auto self = weak.lock();
            if (!self) return;
            if (failure) {
                pluginLog().error(*failure);
                self->deliver(Value::Dictionary{{"kBTAudioMsgId", 3}, {"XPCErrorDescription", *failure}});
            } else {
                self->deliver(Value::Dictionary{{"kBTAudioMsgId", 3},
                                                {"kBTAudioMsgArgs", Value::Dictionary{{"kBTAudioMsgPropertyIsHidden", false}}}});
            }
        });
    }

private:
    std::weak_ptr<Impl> impl_;
};

BluezAudioPluginTransport::BluezAudioPluginTransport(Options options)
    : impl_(std::make_shared<Impl>(std::move(options))) {}

BluezAudioPluginTransport::~BluezAudioPluginTransport() = default;

std::shared_ptr<AudioPluginConnection> BluezAudioPluginTransport::connect(const std::string&,
                                                                          dispatch::DispatchQueue queue) {
    // The service name is not used: whatever the name, the connection works on this transport's
    // Impl.
    return std::make_shared<Connection>(impl_, std::move(queue));
}

} // namespace platform::audio
