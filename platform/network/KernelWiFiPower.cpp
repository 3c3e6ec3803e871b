// Wi-Fi power from the kernel's radio switches and network interfaces.

#include "platform/dispatch/MainQueue.hpp"
#include "platform/network/PowerChangeNotification.hpp"
#include "platform/network/WiFiPower.hpp"
#include "platform/posix/TextFile.hpp"

#include "WexBase/UnfairLock.hpp"

#include <algorithm>
#include <vector>

namespace platform::network {

namespace {

// Takes the first wireless interface by name and counts Wi-Fi as on when one exists and no wlan
// switch blocks it. With eth0, wlan1 and wlan0 the name is wlan0; a single "soft" of 1 on any wlan
// switch then turns poweredOn off. A root that cannot be opened counts as empty, so without
// switches an interface alone means on.
WiFiState readKernelState(const std::filesystem::path& rfkillRoot, const std::filesystem::path& netRoot) {
    std::error_code error;
    std::vector<std::string> interfaces;
    for (const auto& entry : std::filesystem::directory_iterator(netRoot, error)) {
        std::error_code wirelessError;
        if (std::filesystem::is_directory(entry.path() / "wireless", wirelessError))
            interfaces.push_back(entry.path().filename().string());
    }
    // Directory order is unspecified; sorting keeps the chosen name stable between polls, which
    // would otherwise look like a change.
    std::sort(interfaces.begin(), interfaces.end());
    bool blocked = false;
    for (const auto& entry : std::filesystem::directory_iterator(rfkillRoot, error)) {
        if (platform::posix::readFirstLine(entry.path() / "type").value_or("") != "wlan") continue;
        for (const auto* state : {"soft", "hard"}) {
            if (platform::posix::readFirstLine(entry.path() / state).value_or("0") != "0") blocked = true;
        }
    }
    WiFiState state;
    if (!interfaces.empty()) state.interfaceName = interfaces.front();
    state.poweredOn = !interfaces.empty() && !blocked;
    return state;
}

// Finds changes by polling, which starts with the first observer and then goes on for the object's
// lifetime. It has to be owned by a shared_ptr, because the timer reaches it through
// weak_from_this().
class KernelWiFiPower final : public WiFiPower, public std::enable_shared_from_this<KernelWiFiPower> {
public:
    explicit KernelWiFiPower(const Options& options)
        : queue_(options.queue ? *options.queue : platform::dispatch::mainQueue()),
          clock_(options.clock ? *options.clock : platform::dispatch::Clock::steady()),
          rfkillRoot_(options.rfkillRoot), netRoot_(options.netRoot), interval_(options.pollInterval) {}

    ~KernelWiFiPower() override {
        WexBase::UnfairLockGuard guard(lock_);
        if (timer_) clock_.cancel(*timer_);
    }

    WiFiState state() const override { return readKernelState(rfkillRoot_, netRoot_); }

    WexBase::Cancellable observePowerChanges(std::function<void(const std::string&)> observer) override {
        {
            WexBase::UnfairLockGuard guard(lock_);
            if (!timer_) {
                // The baseline is taken here, so changes from before the first observer are not
                // reported. Later observers share the running timer.
                last_ = readKernelState(rfkillRoot_, netRoot_);
                schedule();
            }
        }
        return observePowerChangeNotifications(changes_, queue_, std::move(observer));
    }

    void enable() override {
        throw NetworkError("Wi-Fi can only be switched on through NetworkManager, which does not run");
    }
    bool canEnable() const override { return false; }

private:
    void schedule() WEX_REQUIRES(lock_) {
        // The timer holds a weak reference and so does not keep the object alive; locking it keeps
        // the object in place until poll() returns.
        timer_ = clock_.schedule(clock_.now() + interval_, [weak = weak_from_this()] {
            if (auto self = weak.lock()) self->poll();
        });
    }

    void poll() {
        // The files are read before the lock is taken, and the change is posted after it is
        // released, so neither happens under lock_. A different interface name counts as a change
        // even if the power stays the same.
        const auto now = readKernelState(rfkillRoot_, netRoot_);
        bool changed = false;
        {
            WexBase::UnfairLockGuard guard(lock_);
            changed = now != last_;
            last_ = now;
            schedule();
        }
        if (changed) postPowerChange(changes_, now.interfaceName.value_or(""));
    }

    platform::dispatch::DispatchQueue queue_;
    platform::dispatch::Clock clock_;
    const std::filesystem::path rfkillRoot_;
    const std::filesystem::path netRoot_;
    const std::chrono::milliseconds interval_;
    platform::dispatch::NotificationCenter changes_;
    WexBase::UnfairLock lock_;
    std::optional<platform::dispatch::Clock::TimerId> timer_ WEX_GUARDED_BY(lock_);
    WiFiState last_ WEX_GUARDED_BY(lock_);
};

} // namespace

std::shared_ptr<WiFiPower> WiFiPower::makeKernel(const Options& options) {
    return std::make_shared<KernelWiFiPower>(options);
}

} // namespace platform::network
