#pragma once

// The one client of the system's Bluetooth audio plug-in in a process: it
// builds the plug-in's message dictionaries, owns the connection, and
// republishes every message the plug-in sends.
//
// GUARANTEES
// - The first send (or activate()) connects; an error event cancels and drops
//   the connection, and the next send connects afresh. Messages sent between
//   the error and that send are lost; no operation reports it.
// - Sends never fail because of the plug-in and never wait for it, apart from
//   unhide(), which waits for the plug-in's answer (at most the unhide
//   time-out, 5 s) or pauses for at most 1 s (until the plug-in answers).
// - messageReceivedSubject() delivers, on the client's queue and in arrival
//   order, every received dictionary whose "kBTAudioMsgId" is an integer from
//   0 to 17. A message sent while nobody listens is lost.
// - Timers run on the injectable clock.
//
//   auto hal = BTAudioHALClient::make({.transport = transport});
//   hal->sendOwnership(address, BTAudioHALClient::ConnectionType::A2DP, true);
//   hal->unhide(address, BTAudioHALClient::ConnectionType::A2DP, true, stop);

#include "audio/BTAudioHAL/BTAudioHALMessageID.hpp"

#include "platform/audio/AudioPluginTransport.hpp"
#include "platform/dispatch/Clock.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/log/Logger.hpp"

#include "WexFoundation/Bluetooth/WCBluetoothAddress.hpp"
#include "WexFoundation/Concurrency/Subject.hpp"
#include "WexBase/UnfairLock.hpp"
#include "WexBase/Value.hpp"

#include <chrono>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace WexAudio {

// "<vendor>.Wexlo.WexAudio": the audio framework's unified-log subsystem.
const std::string& kWexAudioSubsystemName();

class BTAudioHALClient : public std::enable_shared_from_this<BTAudioHALClient> {
public:
    // The link a message is about; raw values "tacl", "tsco", "tlea".
    enum class ConnectionType { A2DP, SCO, LEA };

    struct XPCMessage {
        BTAudioHALMessageID id = BTAudioHALMessageID::BTAudioMsgIdInvalidMin;
        WexBase::Value::Dictionary args{};
        std::optional<std::string> error{};
        friend bool operator==(const XPCMessage&, const XPCMessage&) = default;
    };

    struct Options {
        std::shared_ptr<platform::audio::AudioPluginTransport> transport;  // required
        std::optional<platform::dispatch::DispatchQueue> queue{};          // default: "BTAudioHALClient"
        std::optional<platform::dispatch::Clock> clock{};                  // default: the steady clock
        std::chrono::milliseconds unhideTimeout{5000};
        std::chrono::milliseconds unhidePause{1000};
    };

    static constexpr const char* kServiceName = "com.dovez.BTAudioHALPlugin.xpc";

    // Throws std::invalid_argument without a transport.
    static std::shared_ptr<BTAudioHALClient> make(Options options);
    ~BTAudioHALClient();

    // Connects once; later calls do nothing until an error event reset the client.
    void activate();

    void sendOwnership(const WexFoundation::WCBluetoothAddress& address, ConnectionType connection, bool state);
    void sendHijack(const WexFoundation::WCBluetoothAddress& address, ConnectionType connection, bool ownershipHijack);
    // Sends the unhide message; then with waitForResponse waits for a message
    // whose arguments hold "kBTAudioMsgPropertyIsHidden" (a message with an
    // error first throws DomainError NSCocoaErrorDomain 4099 with its text;
    // none within the time-out throws TimeoutError; `stop` ends the wait
    // quietly), else pauses until such a message, an error or the pause's
    // end, whichever comes first, and fails on none of them (a stop throws
    // CancellationError).
    void unhide(const WexFoundation::WCBluetoothAddress& address, ConnectionType connection, bool waitForResponse,
                std::stop_token stop = {});
    void ping(const WexFoundation::WCBluetoothAddress& address, ConnectionType connection);
    // Sends the request and returns an empty list; answers come as messages.
    std::vector<std::string> read(const std::vector<std::string>& properties,
                                  const WexFoundation::WCBluetoothAddress& address, ConnectionType connection);

    WexFoundation::Publisher<XPCMessage> messageReceivedSubject() const { return subject_.publisher(); }

    // "00:1A:7D:DA:71:13-tacl".
    static std::string deviceIdentifier(const WexFoundation::WCBluetoothAddress& address, ConnectionType connection);
    // The message of a received dictionary; nothing without an accepted identifier.
    static std::optional<XPCMessage> messageFromEvent(const WexBase::Value& event);

private:
    explicit BTAudioHALClient(Options options);
    void send(const WexFoundation::WCBluetoothAddress& address, ConnectionType connection,
              WexBase::Value::Dictionary arguments);
    void handle(const WexBase::Value& event, const std::shared_ptr<platform::audio::AudioPluginConnection>& from);

    const std::shared_ptr<platform::audio::AudioPluginTransport> transport_;
    const platform::dispatch::DispatchQueue queue_;
    const platform::dispatch::Clock clock_;
    const std::chrono::milliseconds unhideTimeout_;
    const std::chrono::milliseconds unhidePause_;
    const platform::log::Logger logger_;
    WexFoundation::Subject<XPCMessage> subject_;

    WexBase::UnfairLock lock_;
    std::shared_ptr<platform::audio::AudioPluginConnection> conn_ WEX_GUARDED_BY(lock_);
    bool activated_ WEX_GUARDED_BY(lock_) = false;
};

// "tacl", "tsco", "tlea".
std::string_view rawValue(BTAudioHALClient::ConnectionType connection);
std::optional<BTAudioHALClient::ConnectionType> connectionTypeFromRawValue(std::string_view raw);

} // namespace WexAudio
