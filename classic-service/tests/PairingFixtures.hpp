#pragma once

// Pairing sessions on the classic server's harness (a manual main-queue
// clock) with a scripted pairing backend: each pairing records what the
// session asks of it into one journal, which the client's delegate writes
// into too, so a test reads the order of both sides:
//
//   "start <colon address>", "stop <colon address>", "answer pin <code>",
//   "answer yes|no" (backend), and "found|finished <colon address>",
//   "failed <failure reason>", "pin entry <code>", "confirm <value>" (client).
// Its inquiry is the discovery tests' scripted one.

#include "classic-service/Pairing/BTPairingSession.hpp"
#include "classic-service/tests/InquiryFixtures.hpp"
#include "classic-service/tests/ServerFixtures.hpp"

#include "platform/bluetooth/classic/ClassicPairingBackend.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <set>

namespace ClassicPeerAgentTesting {

using platform::bluetooth::classic::PairingStatus;
using PairingStartCode = platform::bluetooth::classic::PairingStartError::Code;

using Journal = WexTesting::Inbox<std::string>;

// "aa:bb:cc:00:00:01" from "/org/bluez/hci0/dev_AA_BB_CC_00_00_01".
inline std::string colonOfPath(const std::string& path) {
    auto text = path.substr(path.rfind("dev_") + 4);
    for (auto& c : text) c = c == '_' ? ':' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

class ScriptedPairing final : public platform::bluetooth::classic::DevicePairing {
public:
    using StartFailure = std::optional<platform::bluetooth::classic::PairingStartError::Code>;

    ScriptedPairing(std::string path, StartFailure startFailure, std::shared_ptr<Journal> journal)
        : path_(std::move(path)), startFailure_(startFailure), journal_(std::move(journal)) {}

    void setDelegate(std::weak_ptr<platform::bluetooth::classic::DevicePairingDelegate> delegate) override {
        std::lock_guard held(lock_);
        delegate_ = std::move(delegate);
    }
    void start() override {
        journal_->push("start " + colonOfPath(path_));
        if (startFailure_) throw platform::bluetooth::classic::PairingStartError(*startFailure_);
    }
    void stop() override { journal_->push("stop " + colonOfPath(path_)); }
    void replyPINCode(const std::string& pinCode) override { journal_->push("answer pin " + pinCode); }
    void replyUserConfirmation(bool accept) override { journal_->push(accept ? "answer yes" : "answer no"); }
    const std::string& devicePath() const override { return path_; }

    // The session, while it is this pairing's delegate.
    std::shared_ptr<platform::bluetooth::classic::DevicePairingDelegate> delegate() const {
        std::lock_guard held(lock_);
        return delegate_.lock();
    }

private:
    const std::string path_;
    const StartFailure startFailure_;
    const std::shared_ptr<Journal> journal_;
    mutable std::mutex lock_;
    std::weak_ptr<platform::bluetooth::classic::DevicePairingDelegate> delegate_;
};

class ScriptedPairingBackend final : public platform::bluetooth::classic::ClassicPairingBackend {
public:
    explicit ScriptedPairingBackend(std::shared_ptr<Journal> journal) : journal_(std::move(journal)) {}

    std::shared_ptr<platform::bluetooth::classic::DevicePairing> pairWithDevice(const std::string& path) override {
        std::lock_guard held(lock_);
        if (refused_.count(path) != 0) return nullptr;
        auto pairing = std::make_shared<ScriptedPairing>(path, startFailure_, journal_);
        pairings_[path] = pairing;
        return pairing;
    }
    std::shared_ptr<platform::bluetooth::classic::DeviceInquiry> makeInquiry() override { return inquiry; }

    // Later pairings' start() throws this; none: they start.
    void setStartFailure(ScriptedPairing::StartFailure failure) {
        std::lock_guard held(lock_);
        startFailure_ = failure;
    }
    // No pairing object for this device.
    void refuse(const std::string& path) {
        std::lock_guard held(lock_);
        refused_.insert(path);
    }
    // The last pairing made for the device's path.
    std::shared_ptr<ScriptedPairing> pairing(const std::string& path) {
        std::lock_guard held(lock_);
        const auto found = pairings_.find(path);
        return found == pairings_.end() ? nullptr : found->second;
    }

    // The search every session's discovery runs.
    const std::shared_ptr<ScriptedInquiry> inquiry = std::make_shared<ScriptedInquiry>();

private:
    const std::shared_ptr<Journal> journal_;
    std::mutex lock_;
    ScriptedPairing::StartFailure startFailure_;
    std::set<std::string> refused_;
    std::map<std::string, std::shared_ptr<ScriptedPairing>> pairings_;
};

class RecordingPairingDelegate final : public WexClassic::BluetoothPairingDelegateProtocol {
public:
    explicit RecordingPairingDelegate(std::shared_ptr<Journal> journal) : journal_(std::move(journal)) {}

    void bluetoothPairingFoundBLEDeviceNotReadyToPair(const Record& d) override { note("not ready", d); }
    void bluetoothPairingFoundPairableDevice(const Record& d) override { note("found", d); }
    void bluetoothPairingStartedFor(const Record& d) override { note("started", d); }
    void bluetoothPairingFinishedFor(const Record& d) override {
        note("finished", d);
        finished.push(d);
    }
    void bluetoothPairingFailedWith(const WexFoundation::CodableError& error) override {
        journal_->push("failed " + error.failureReason().value_or("(none)"));
        failures.push(error);
    }
    void bluetoothPairingRequiresPINCodeEntryWith(const std::string& pinCode) override {
        journal_->push("pin entry " + pinCode);
    }
    void bluetoothPairingRequiresConfirmationOf(std::uint32_t value) override {
        journal_->push("confirm " + std::to_string(value));
    }

    WexTesting::Inbox<Record> finished;
    WexTesting::Inbox<WexFoundation::CodableError> failures;

private:
    void note(const char* kind, const Record& d) {
        journal_->push(std::string(kind) + " " + WCBluetoothAddress(d.address).stringRepresentation());
    }
    std::shared_ptr<Journal> journal_;
};

struct PairingJournalHolder {
    std::shared_ptr<Journal> journal = std::make_shared<Journal>();
    std::shared_ptr<ScriptedPairingBackend> pairingBackend = std::make_shared<ScriptedPairingBackend>(journal);
};

struct PairingHarness : PairingJournalHolder, ServerHarness {
    PairingHarness() : ServerHarness(pairingBackend) {}

    using Session = std::shared_ptr<ClassicPeerAgent::BTPairingSession>;

    // A session as the server makes it for a client.
    Session makeSession() {
        return onMain([&] {
            Session made;
            server->createPairingSessionWithRequiringProximityPairing(
                false, [&](std::shared_ptr<WexClassic::BluetoothPairingProtocol> session) {
                    made = std::dynamic_pointer_cast<ClassicPeerAgent::BTPairingSession>(session);
                });
            return made;
        });
    }
    // A session activated without a search by a recording delegate.
    Session activatedSession() {
        auto session = makeSession();
        onMain([&] { session->activateWith(delegate, false); });
        return session;
    }
    // Asks for a pairing and runs what the main queue holds.
    void pair(const Session& session, const platform::bluetooth::BluezDevice& peer) {
        onMain([&] { session->pairDeviceWith(addressOf(peer)); });
        settle();
    }
    std::shared_ptr<platform::bluetooth::classic::DevicePairingDelegate> pairingDelegate(
        const platform::bluetooth::BluezDevice& peer) {
        auto pairing = pairingBackend->pairing(peer.path);
        return pairing ? pairing->delegate() : nullptr;
    }
    // Moves the main queue's clock on in drain steps, running what falls due.
    void advance(std::chrono::milliseconds duration) {
        for (auto passed = std::chrono::milliseconds(0); passed < duration;
             passed += ClassicPeerAgent::BTPairingSession::drainInterval) {
            mainClock.advance(ClassicPeerAgent::BTPairingSession::drainInterval);
            settle();
        }
    }
    std::vector<std::string> journalLines() {
        settle();
        return journal->values();
    }
    bool journalHas(const std::string& line) {
        const auto lines = journalLines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    std::shared_ptr<RecordingPairingDelegate> delegate = std::make_shared<RecordingPairingDelegate>(journal);
};

} // namespace ClassicPeerAgentTesting
