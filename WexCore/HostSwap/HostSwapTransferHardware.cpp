/*
 * Turns callback-style Bluetooth clients into blocking calls that end with a reply, a time-out or
 * a stop, and restores a headset's name on top of them. The caller's thread blocks while replies,
 * time-outs and stops meet on the main queue, where the first one wins; a caller that blocked the
 * main queue would hold up its own answer. Pairing has an object of its own, because its client
 * reports to a delegate and must be torn down before the result is given.
 */
#include "WexCore/HostSwap/HostSwapTransferHardware.hpp"

#include "WexClassic/Client/BluetoothClassicClient.hpp"
#include "WexClassic/Client/BluetoothPairingClient.hpp"
#include "WexCore/HostSwap/HostSwapContinuation.hpp"
#include "WexCore/Preferences/CoreDiskLog.hpp"
#include "WexFoundation/Concurrency/CancellationError.hpp"
#include "WexFoundation/Concurrency/Task.hpp"
#include "platform/dispatch/MainQueue.hpp"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <fmt/format.h>

namespace WexCore {

using platform::dispatch::Clock;
using platform::dispatch::mainQueue;
using platform::dispatch::waitOnMain;

namespace {

// One request's answer: the first of reply, time-out and stop; every finish
// runs on the main queue, and later ones are ignored.
template <class T>
class HostSwapValueWaiter {
public:
    void finish(T value) { result_.resume(std::move(value)); }
    T wait() { return result_.wait(); }

private:
    HostSwapContinuation<T> result_;
};

// Starts one callback-style request and blocks until it is answered. A stop and a time-out both
// give timeoutResult, so the caller cannot tell them apart by the value. Neither cancels the
// request itself: a reply that comes later is dropped, because the waiter is gone or already has
// its result.
template <class T>
T wait(const Clock& clock, T timeoutResult, std::optional<Clock::Duration> timeout, std::stop_token stop,
       const std::function<void(std::function<void(T)>)>& request) {
    auto waiter = std::make_shared<HostSwapValueWaiter<T>>();
    const std::weak_ptr<HostSwapValueWaiter<T>> weak = waiter;
    const auto finishOnMain = [](std::weak_ptr<HostSwapValueWaiter<T>> target, T value) {
        // Posting every finish puts them in one order on the main queue, whichever thread the
        // timer or the reply came from.
        mainQueue().async([target, value] {
            if (auto alive = target.lock()) alive->finish(value);
        });
    };
    // The stop handler holds the waiter strongly; the time-out and reply weakly.
    std::stop_callback onStop(stop, [waiter, timeoutResult] {
        mainQueue().async([waiter, timeoutResult] { waiter->finish(timeoutResult); });
    });
    // Without a time-out no timer is set, and only a reply or a stop ends the wait.
    std::optional<Clock::TimerId> timer;
    if (timeout) timer = clock.schedule(clock.now() + *timeout, [=] { finishOnMain(weak, timeoutResult); });
    request([=](T value) { finishOnMain(weak, std::move(value)); });
    T result = waiter->wait();
    // If the timer has already fired, its posted finish finds the waiter gone or already answered
    // and does no harm.
    if (timer) clock.cancel(*timer);
    return result;
}

// One request to the service, once reached: its time-out counts the answer
// only, never the service's start.
template <class T>
T askService(const HostSwapTransferHardware::LiveClient& client, const Clock& clock, T timeoutResult,
             Clock::Duration timeout, const std::stop_token& stop,
             const std::function<void(std::function<void(T)>)>& request) {
    const bool reached = wait<bool>(clock, false, std::nullopt, stop, [&](std::function<void(bool)> done) {
        client.reachService(std::move(done));
    });
    // A stop may arrive just as the service is reached, and the request must not be sent then.
    if (!reached || stop.stop_requested()) return timeoutResult;
    return wait<T>(clock, std::move(timeoutResult), timeout, stop, request);
}

// One live pairing: the pairing client's delegate, answering with the first
// finish (reported outcome, failed request, stop or time-out) once the
// client has been torn down. Its state is touched on the main queue only.
class HostSwapPairingAttempt final : public WexClassic::BluetoothPairingClientDelegate,
                                     public std::enable_shared_from_this<HostSwapPairingAttempt> {
public:
    using PairingClient = HostSwapTransferHardware::PairingClient;

    explicit HostSwapPairingAttempt(HostSwapTransferHardware::Prompts prompts) : prompts_(std::move(prompts)) {}

    // Runs one pairing and blocks until it is over. A reported outcome, an exception, a stop and a
    // time-out all end in finish(), which tears the client down and then lets complete() deliver
    // the result. An attempt serves one pairing only, since isFinishing_ never goes back to false,
    // and it must be owned by a shared_ptr for shared_from_this() to work.
    bool pair(const WCBluetoothAddress& address, const std::function<std::shared_ptr<PairingClient>()>& makeClient,
              const Clock& clock, std::stop_token stop) {
        const auto client = makeClient();
        // pairing_ belongs to the main queue, so even this first write is made there.
        waitOnMain([&] { pairing_ = client; });
        const std::weak_ptr<HostSwapPairingAttempt> weak = weak_from_this();
        const auto finishLater = [weak] {
            mainQueue().async([weak] {
                if (auto attempt = weak.lock()) attempt->finish(false);
            });
        };
        // Registered after the client is stored, so a stop always tears it down.
        std::stop_callback onStop(stop, finishLater);
        const auto timer = clock.schedule(clock.now() + kHostSwapPairTimeout, finishLater);
        try {
            // Having no client takes the same path as a pairing that fails to start: the catch
            // below finishes with false.
            if (!client) throw WexClassic::BluetoothPairingClient::PairingError::pairingSession();
            client->pair(address, shared_from_this(), stop);
        } catch (const std::exception&) {
            waitOnMain([&] { finish(false); });
        }
        const bool result = waitForResult();
        clock.cancel(timer);
        return result;
    }

    // A result delivered before anyone waits is kept (the pending result).
    bool waitForResult() { return result_.wait(); }

    void finish(bool success) {
        // The first outcome wins: a time-out that follows a reported success changes nothing, and
        // the client is torn down once.
        if (isFinishing_) return;
        isFinishing_ = true;
        auto taken = std::move(pairing_);
        pairing_.reset();
        const std::weak_ptr<HostSwapPairingAttempt> weak = weak_from_this();
        // The teardown blocks, so it runs in a task and leaves the main queue free. The result is
        // posted only after it returns, so the caller cannot go on while the old client is still
        // being torn down. The task holds the client strongly, since pairing_ no longer does.
        WexFoundation::Task<void>::start([weak, taken, success](std::stop_token) {
            if (taken) taken->invalidateAndWait();
            mainQueue().async([weak, success] {
                if (auto attempt = weak.lock()) attempt->complete(success);
            });
        });
    }

    void complete(bool success) {
        pairing_.reset();
        result_.resume(success);
    }

    // These three reports do not end the attempt, so they need no action.
    void pairingClientFoundPairableDevice(const WexClassic::BluetoothClassicDevice&) override {}
    void pairingClientFoundBLEDeviceNotReadyToPair(const WexClassic::BluetoothClassicDevice&) override {}
    void pairingClientStartedPairing(const WexClassic::BluetoothClassicDevice&) override {}
    void pairingClientFinishedPairing(const WexClassic::BluetoothClassicDevice&) override { finish(true); }
    // The failure text is not needed: the caller only learns that pairing failed.
    void pairingClientFailed(const std::string&) override { finish(false); }
    void pairingClientRequiresPINCodeEntry(const std::string& pinCode) override {
        if (prompts_.pin) prompts_.pin(pinCode);
    }
    // The user decides; without a handler the answer's last copy goes and says no.
    void pairingClientRequiresConfirmation(std::uint32_t passkey, WexClassic::PairingConfirmationAnswer answer) override {
        // Once an outcome has been chosen the user is no longer asked, and the request is turned
        // down at once.
        if (isFinishing_ || !prompts_.confirm) return answer(false);
        prompts_.confirm(passkey, [answer](bool accepted) { answer(accepted); });
    }

private:
    HostSwapTransferHardware::Prompts prompts_;
    std::shared_ptr<PairingClient> pairing_;
    HostSwapContinuation<bool> result_;
    bool isFinishing_ = false;
};

// Fits the real pairing client to the small interface the attempt works with, so that another
// implementation can stand in for it.
class LivePairingClient final : public HostSwapTransferHardware::PairingClient {
public:
    explicit LivePairingClient(std::shared_ptr<WexClassic::BluetoothPairingClient> client) : client_(std::move(client)) {}
    void pair(const WCBluetoothAddress& address,
              const std::shared_ptr<WexClassic::BluetoothPairingClientDelegate>& delegate,
              std::stop_token stop) override {
        client_->pair(address, delegate, stop);
    }
    void invalidateAndWait() override { client_->invalidateAndWait(); }

private:
    std::shared_ptr<WexClassic::BluetoothPairingClient> client_;
};

// Compares names by their composed Unicode form, so an "é" stored as one code point equals an "e"
// followed by a combining accent. Names with the same bytes match without ICU, and an ICU failure
// counts as a difference.
bool canonicallyEqual(const std::string& a, const std::string& b) {
    if (a == b) return true;
    UErrorCode status = U_ZERO_ERROR;
    const auto* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return false;
    const auto left = nfc->normalize(icu::UnicodeString::fromUTF8(a), status);
    const auto right = nfc->normalize(icu::UnicodeString::fromUTF8(b), status);
    return U_SUCCESS(status) && left == right;
}

} // namespace

// Binds each operation to the given client. Every function holds the client strongly, so it lives
// as long as one of them does.
HostSwapTransferHardware::LiveClient HostSwapTransferHardware::classicClient(
    std::shared_ptr<WexClassic::BluetoothClassicClient> client) {
    return {
        .reachService = [client](std::function<void(bool)> completion) { client->reachService(std::move(completion)); },
        .unpairDevice = [client](const WCBluetoothAddress& address, std::function<void(bool)> completion) {
            client->unpairDevice(address, std::move(completion));
        },
        .setName = [client](const std::string& name, const WCBluetoothAddress& address,
                            std::function<void(bool)> completion) {
            client->setName(name, address, std::move(completion));
        },
        .fetchName = [client](const WCBluetoothAddress& address,
                              std::function<void(std::optional<std::string>)> completion) {
            client->fetchName(address, std::move(completion));
        },
        .makePairingClient = [client]() -> std::shared_ptr<PairingClient> {
            return std::make_shared<LivePairingClient>(WexClassic::BluetoothPairingClient::make(false, client));
        },
    };
}

// Builds the blocking operations over the client's callbacks. They share one LiveClient, so a copy
// of the result uses the same one, and each holds the clock it needs.
HostSwapTransferHardware HostSwapTransferHardware::live(LiveClient client, Clock clock) {
    auto shared = std::make_shared<const LiveClient>(std::move(client));
    HostSwapTransferHardware hardware{
        .unpair = [shared, clock](const WCBluetoothAddress& address, std::stop_token stop) {
            // The lambda may capture by reference because askService runs it before returning,
            // while address and shared are still alive.
            return askService<bool>(*shared, clock, false, kHostSwapUnpairTimeout, stop,
                                    [&](std::function<void(bool)> done) { shared->unpairDevice(address, std::move(done)); });
        },
        .pair = [shared, clock](const WCBluetoothAddress& address, Prompts prompts, std::stop_token stop) {
            auto attempt = std::make_shared<HostSwapPairingAttempt>(std::move(prompts));
            return attempt->pair(address, shared->makePairingClient, clock, stop);
        },
        .setName = [shared, clock](const std::string& name, const WCBluetoothAddress& address, std::stop_token stop) {
            return askService<bool>(*shared, clock, false, kHostSwapNameRequestTimeout, stop,
                                    [&](std::function<void(bool)> done) { shared->setName(name, address, std::move(done)); });
        },
        .readName = [shared, clock](const WCBluetoothAddress& address, std::stop_token stop) {
            return askService<std::optional<std::string>>(
                *shared, clock, std::nullopt, kHostSwapNameRequestTimeout, stop,
                [&](std::function<void(std::optional<std::string>)> done) { shared->fetchName(address, std::move(done)); });
        },
        .waitForNameUpdate = [clock](std::stop_token stop) {
            // A pause cut short by a stop becomes an exception, which restorePeripheralName turns
            // into false.
            if (!clock.sleepFor(kHostSwapNameUpdatePause, stop)) throw WexFoundation::CancellationError();
        },
        .clock = clock,
    };
    return hardware;
}

// Trims the blanks at both ends, so "  Desk " becomes "Desk". A missing name, a blank one and the
// headset's own address all give none.
std::optional<std::string> normalizedPeripheralName(const std::optional<std::string>& name,
                                                    const WCBluetoothAddress& address) {
    if (!name) return std::nullopt;
    constexpr std::string_view blanks = " \t\n\r\v\f";
    const auto first = name->find_first_not_of(blanks);
    if (first == std::string::npos) return std::nullopt;
    const auto last = name->find_last_not_of(blanks);
    std::string trimmed = name->substr(first, last - first + 1);
    // A headset that reports its own address as its name has no name.
    if (const auto bytes = WexFoundation::macAddressData(trimmed); bytes && *bytes == address.dataRepresentation())
        return std::nullopt;
    return trimmed;
}

// Cleans a name received from a peer, one UTF-8 character at a time: control characters and stray
// continuation bytes are dropped, and the rest is kept up to 248 bytes. The limit falls between
// characters, so it does not cut one in half.
std::string sanitizedPeerPeripheralName(const std::string& name) {
    constexpr std::size_t maximumBytes = 248;
    std::string kept;
    std::size_t i = 0;
    while (i < name.size()) {
        const auto lead = static_cast<unsigned char>(name[i]);
        if (lead >= 0x80 && lead < 0xC0) {  // a stray continuation byte
            ++i;
            continue;
        }
        // The lead byte alone gives the length: 0x41 gives 1, 0xC3 gives 2, 0xE2 gives 3 and 0xF0
        // gives 4.
        const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        // The smaller of the two lengths keeps the view inside a name that ends in the middle of a
        // character.
        const std::string_view character(name.data() + i, std::min(length, name.size() - i));
        i += character.size();
        // Besides the ASCII controls this covers U+0080 to U+009F, which UTF-8 writes as 0xC2 and
        // a second byte below 0xA0: C2 85 is dropped, C2 A0 stays.
        const bool control = lead < 0x20 || lead == 0x7F ||
                             (lead == 0xC2 && character.size() == 2 && static_cast<unsigned char>(character[1]) < 0xA0);
        if (control) continue;
        // With 247 bytes kept, a two-byte character ends the loop even if a shorter one follows,
        // so the result is always a beginning of the cleaned name.
        if (kept.size() + character.size() > maximumBytes) break;
        kept.append(character);
    }
    return kept;
}

// Writes the name and reads it back until two reads in a row match, and answers true only then. A
// stop, the deadline or the read limit gives false. The name passed in must have no blanks at its
// ends: each read is trimmed before the comparison, so such a name would never match.
bool restorePeripheralName(const std::string& name, const WCBluetoothAddress& address,
                           const HostSwapTransferHardware& hardware, std::stop_token stop) {
    static const auto logger = CoreDiskLog::hostSwap().prefixed("NameRestoration");
    const auto& clock = hardware.clock;
    const auto deadline = clock.now() + kHostSwapNameRestorationTimeout;
    bool previousMatched = false;
    for (int n = 0;; ++n) {
        if (stop.stop_requested() || clock.now() >= deadline) return false;
        const auto raw = hardware.readName(address, stop);
        // Checked again because the read can block for some time, and a match that arrives after
        // the deadline does not count.
        if (stop.stop_requested() || clock.now() >= deadline) return false;
        const auto observed = normalizedPeripheralName(raw, address);
        const bool matched = observed && canonicallyEqual(*observed, name);
        // Reads that match, differ, match and match again succeed at the fourth, since a differing
        // read starts the count afresh.
        if (matched && previousMatched) {
            logger.log([&] { return fmt::format("Verified peripheral name; observations={}", n + 1); });
            return true;
        }
        // A write can happen only at n = 0, 4, 8 and so on, which leaves the reads in between for
        // the last write to show. If read 4 matches and read 5 does not, the next write waits for
        // read 8.
        if (!matched && n % 4 == 0) {
            // A refused write is only logged; the loop goes on, because the reads decide the
            // outcome.
            const bool accepted = hardware.setName(name, address, stop);
            logger.log([&] {
                return fmt::format("Peripheral name update requested; accepted={}, observedMatch=false", accepted);
            });
        }
        try {
            hardware.waitForNameUpdate(stop);
        } catch (const std::exception&) {
            return false;
        }
        // n starts at 0, so n + 1 is the number of reads made so far.
        if (n + 1 == kHostSwapNameRestorationMaximumReads) {
            logger.errorLog("Peripheral name restoration could not be verified");
            return false;
        }
        previousMatched = matched;
    }
}

} // namespace WexCore
