#pragma once

// The Bluetooth permission, the one onboarding requires. Linux asks no
// per-application Bluetooth consent: what can stand in the way is the bus
// (a policy that refuses us BlueZ's objects), a hardware switch, or a
// computer without an adapter. So the status is read from the shared BlueZ
// client, first match:
//   the bus refuses us org.bluez's objects   denied
//   a hardware rfkill switch blocks the radio restricted
//   an adapter                               authorized
//   no org.bluez, or no adapter              undetermined
// request() never prompts: it starts a short-lived LE central (Central),
// waits for its first known state and reads the status again; a central
// that reports `unsupported` (no BlueZ, no adapter) ends in a failure with
// the unsupported-hardware error (code 1).
//
// The reads wait for BlueZ's objects on a worker queue; completions run on
// the main queue.

#include "Wexlo/Permissions/Permission.hpp"

#include "platform/bluetooth/BluezObjectManager.hpp"
#include "platform/bluetooth/le/Central.hpp"
#include "platform/dispatch/DispatchQueue.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

namespace Wexlo {

class BluetoothPermission final : public Permission, public std::enable_shared_from_this<BluetoothPermission> {
public:
    // Asks a new LE central for the radio's state. Main queue only.
    //
    // GUARANTEES
    // - Each request completes once, on the main queue, with the first state
    //   other than `unknown` that the central reports; later states change
    //   nothing.
    // - A request made while another waits joins it: both complete with that
    //   same state (none is left waiting).
    // - The central is released on the main-queue turn after it answered,
    //   unless a new request has started one meanwhile.
    class Central : public std::enable_shared_from_this<Central> {
    public:
        // Makes the central of one request; null: there is no BlueZ to ask.
        using Factory = std::function<std::shared_ptr<platform::bluetooth::le::Central>()>;

        explicit Central(Factory make);
        void request(std::function<void(platform::bluetooth::le::CentralState)> completion);
        // A central is held (a request waits, or its release is still queued).
        bool holdsCentral() const { return manager_ != nullptr; }

    private:
        void deliver(platform::bluetooth::le::CentralState state, std::uint64_t generation);

        Factory make_;
        std::shared_ptr<platform::bluetooth::le::Central> manager_;
        WexBase::Cancellable stateToken_;
        std::vector<std::function<void(platform::bluetooth::le::CentralState)>> pending_;
        std::uint64_t generation_ = 0;
    };

    struct Options {
        std::filesystem::path rfkillRoot = "/sys/class/rfkill";
        // How long a read waits for BlueZ's objects to load.
        std::chrono::milliseconds loadBound{3000};
        // The central of a request; a BluezCentral on the shared client when empty.
        Central::Factory makeCentral = nullptr;
    };

    // bluez may be null (no system bus): every read is then undetermined and
    // a request ends in the unsupported error.
    BluetoothPermission(std::shared_ptr<platform::bluetooth::BluezObjectManager> bluez, Options options);
    explicit BluetoothPermission(std::shared_ptr<platform::bluetooth::BluezObjectManager> bluez)
        : BluetoothPermission(std::move(bluez), Options{}) {}

    std::string id() const override { return "BluetoothPermission"; }
    std::string localizedName() const override;
    std::string localizedDescription() const override;
    PermissionRequirement requirement() const override { return requirement_; }
    void setRequirement(PermissionRequirement requirement) { requirement_ = std::move(requirement); }
    // Linux's stand-in for the privacy page: the desktop's Bluetooth page,
    // where the radio is switched and adapters show.
    std::optional<platform::workspace::SettingsTarget> systemSettingsTarget() const override {
        return platform::workspace::SettingsTarget::bluetooth;
    }

    void fetchStatus(Completion completion) override;
    void request(Completion completion) override;

    // The central of this permission's requests, made on first use.
    const std::shared_ptr<Central>& central();

    // The codes of "<vendor prefix>.Permission.Bluetooth".
    enum class ErrorCode : std::int64_t { unsupported = 1 };
    // The domain, unsupported, the unsupported-hardware text.
    static const PermissionError& unsupportedError();

private:
    PermissionStatus readStatus() const;

    std::shared_ptr<platform::bluetooth::BluezObjectManager> bluez_;
    Options options_;
    PermissionRequirement requirement_ = PermissionRequirement::required();
    std::shared_ptr<Central> central_;
    platform::dispatch::DispatchQueue reads_;
};

} // namespace Wexlo
