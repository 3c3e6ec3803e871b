#pragma once

// The seam between Host Swap and the classic Bluetooth stack: five blocking
// operations on one headset, each stop-token aware, so the transfer and the
// orphan re-pairing run against live() or any substitute.
//
// GUARANTEES (live())
// - unpair, setName and readName first reach the classic service (the bus
//   may have to start it; the connection's own time-out bounds that), then
//   issue one request and answer with the first of: its reply, their
//   time-out, the stop. Their time-out counts from the service's reach, so a
//   slow start is never taken for a headset that does not answer; a service
//   that cannot be reached, or a stop before it is, answers as the time-out
//   would without asking. Replies, time-outs and stops all re-enter on the
//   main queue; later ones are ignored.
// - pair runs one pairing attempt; a PIN request reaches the PIN handler on
//   the main queue and the pairing goes on. A numeric comparison reaches the
//   confirmation handler on the main queue with the number and the answer
//   (the first call counts; dropped unanswered, or with no handler, it is
//   no). A stop or the time-out answers false once the pairing client has
//   been torn down.
// - Every wait reads `clock` (CLOCK_BOOTTIME in a program: it counts on while
//   the computer sleeps).
// - Callers block: never call these on the main queue.
//
//   auto hardware = HostSwapTransferHardware::live(HostSwapTransferHardware::classicClient(client), Clock::boottime());
//   if (hardware.unpair(address, stop)) { ... }

#include "WexFoundation/Bluetooth/WCBluetoothAddress.hpp"
#include "platform/dispatch/Clock.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

namespace WexClassic {
class BluetoothClassicClient;
class BluetoothPairingClientDelegate;
} // namespace WexClassic

namespace WexCore {

using WexFoundation::WCBluetoothAddress;

// A rename or a name read gives up after 1 s; the pause between name reads is 0.25 s.
inline constexpr std::chrono::milliseconds kHostSwapNameRequestTimeout{1000};
inline constexpr std::chrono::milliseconds kHostSwapNameUpdatePause{250};
// Bounds on the live unpair and pair, so a service that never answers does not
// hold the process-wide pairing slot forever; both then answer false.
inline constexpr std::chrono::seconds kHostSwapUnpairTimeout{10};
inline constexpr std::chrono::seconds kHostSwapPairTimeout{60};
// A name restoration gives up after 5 s or 12 reads.
inline constexpr std::chrono::seconds kHostSwapNameRestorationTimeout{5};
inline constexpr int kHostSwapNameRestorationMaximumReads = 12;

struct HostSwapTransferHardware {
    // Runs on the main queue with the PIN text.
    using PINHandler = std::function<void(const std::string&)>;
    // Runs on the main queue with the number the headset asks the user to
    // confirm and the answer to give (any thread, once; dropped: no).
    using ConfirmationHandler = std::function<void(std::uint32_t passkey, std::function<void(bool accepted)> answer)>;
    // What a pairing may ask of the user.
    struct Prompts {
        PINHandler pin{};
        ConfirmationHandler confirm{};
    };

    // True when the service reports the pairing removed.
    std::function<bool(const WCBluetoothAddress&, std::stop_token)> unpair;
    // True when the pairing finished.
    std::function<bool(const WCBluetoothAddress&, Prompts, std::stop_token)> pair;
    // True when the service accepted the rename.
    std::function<bool(const std::string&, const WCBluetoothAddress&, std::stop_token)> setName;
    // The name the service reports, or none.
    std::function<std::optional<std::string>(const WCBluetoothAddress&, std::stop_token)> readName;
    // Pauses before the next name read; throws CancellationError when stopped.
    std::function<void(std::stop_token)> waitForNameUpdate;
    // The clock of the name restoration's deadline.
    platform::dispatch::Clock clock = platform::dispatch::Clock::boottime();

    // The pairing client one live pair uses (BluetoothPairingClient in live()).
    class PairingClient {
    public:
        virtual ~PairingClient() = default;
        // Sends the pair request; the outcome arrives through the delegate on
        // the main queue. Throws when no pairing session can be had or on stop.
        virtual void pair(const WCBluetoothAddress& address,
                          const std::shared_ptr<WexClassic::BluetoothPairingClientDelegate>& delegate,
                          std::stop_token stop) = 0;
        virtual void invalidateAndWait() = 0;
    };

    // What live() asks of the classic client; each completion may run on any thread.
    struct LiveClient {
        // Answers whether the service can be reached, once connected to it.
        std::function<void(std::function<void(bool)>)> reachService;
        std::function<void(const WCBluetoothAddress&, std::function<void(bool)>)> unpairDevice;
        std::function<void(const std::string&, const WCBluetoothAddress&, std::function<void(bool)>)> setName;
        std::function<void(const WCBluetoothAddress&, std::function<void(std::optional<std::string>)>)> fetchName;
        std::function<std::shared_ptr<PairingClient>()> makePairingClient;
    };

    // The requests of `client`, pairing through a BluetoothPairingClient bound to it.
    static LiveClient classicClient(std::shared_ptr<WexClassic::BluetoothClassicClient> client);
    // Through the client, waiting on the clock (Clock::boottime() in a program).
    static HostSwapTransferHardware live(LiveClient client, platform::dispatch::Clock clock);
};

// The trimmed name; none when absent, blank, or the headset's own address written as its name.
std::optional<std::string> normalizedPeripheralName(const std::optional<std::string>& name,
                                                    const WCBluetoothAddress& address);

// A name received from the other computer made safe to set on a headset:
// control characters dropped, then cut to 248 UTF-8 bytes on a character boundary.
std::string sanitizedPeerPeripheralName(const std::string& name);

// Renames the headset and confirms the rename by two consecutive matching
// reads: at most 12 reads and 3 renames (at the 1st, 5th and 9th read), within
// 5 s of `clock`. False on a stop, the deadline, a failed pause or 12 reads
// without two matches. Advisory: callers log the result and go on.
bool restorePeripheralName(const std::string& name, const WCBluetoothAddress& address,
                           const HostSwapTransferHardware& hardware, std::stop_token stop);

} // namespace WexCore
