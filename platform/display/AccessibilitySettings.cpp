/*
 * Reads two desktop settings and one accessibility-bus property, and tells registered observers
 * when any of them may have changed. Both settings readers and the bus callbacks lead to the same
 * notify(), which passes no value, so an observer reads the settings again. Callbacks hold the
 * object weakly and therefore never keep it alive.
 */
#include "platform/display/AccessibilitySettings.hpp"

#include "platform/session/GSettingsReader.hpp"
#include "platform/session/detail/BusClient.hpp"

#include "WexBase/BuildIdentity.hpp"
#include "WexBase/UnfairLock.hpp"

#include <map>

namespace platform::display {

namespace {

using platform::session::GSettingsReader;

constexpr auto kA11yBus = "org.a11y.Bus";
constexpr auto kA11yPath = "/org/a11y/bus";
constexpr auto kA11yStatus = "org.a11y.Status";

class LinuxAccessibilitySettings final : public AccessibilitySettings,
                                         public std::enable_shared_from_this<LinuxAccessibilitySettings> {
public:
    // Kept apart from construction because weak_from_this() is empty until a shared_ptr owns the
    // object.
    void start(const AccessibilityOptions& options) {
        const std::weak_ptr<LinuxAccessibilitySettings> weak = weak_from_this();
        const auto notify = [weak](bool) {
            if (auto self = weak.lock()) self->notify();
        };
        animations_ = GSettingsReader::open(options.interfaceSchema, "enable-animations", notify);
        highContrast_ = GSettingsReader::open(options.a11yInterfaceSchema, "high-contrast", notify);
        bus_.open(false);
        bus_.askOwner(kA11yBus);
        // A change of the bus name's owner counts as a change too, since the screen-reader reading
        // depends on that service being there.
        bus_.watchOwners({kA11yBus}, [weak](const std::string&) {
            if (auto self = weak.lock()) self->notify();
        });
        bus_.match("type='signal',sender='org.a11y.Bus',interface='org.freedesktop.DBus.Properties',"
                   "member='PropertiesChanged',path='/org/a11y/bus'",
                   [weak](sdbus::Message& message) {
                       auto self = weak.lock();
                       if (self && self->bus_.fromOwner(message, kA11yBus)) self->notify();
                   });
        bus_.start(platform::log::Logger(WexBase::BuildIdentity::identifier("Display"), "AccessibilitySettings"));
    }
    // By now the weak pointers have expired, so a callback arriving during the stop finds no
    // object and does nothing.
    ~LinuxAccessibilitySettings() override { bus_.stop(); }

    // The setting says that animations are on, so the reading is inverted; without a reader it
    // stays false.
    bool reduceMotion() const override { return animations_ && !animations_->value(); }
    bool reduceTransparency() const override { return highContrast_ && highContrast_->value(); }
    bool isScreenReaderRunning() const override {
        return bus_.property<bool>(kA11yBus, kA11yPath, kA11yStatus, "ScreenReaderEnabled").value_or(false);
    }

    WexBase::Cancellable observe(std::function<void()> changed) override {
        // Shared so that a snapshot in notify() keeps the function alive even if its token is
        // cancelled during the calls.
        auto entry = std::make_shared<std::function<void()>>(std::move(changed));
        std::uint64_t id = 0;
        {
            WexBase::UnfairLockGuard guard(lock_);
            // Ids are not reused, so a token can erase no registration but its own.
            id = next_++;
            observers_[id] = entry;
        }
        return WexBase::Cancellable([weak = weak_from_this(), id] {
            if (auto self = weak.lock()) {
                WexBase::UnfairLockGuard guard(self->lock_);
                self->observers_.erase(id);
            }
        });
    }

private:
    // Copies the list under the lock and calls outside it, so an observer may register or cancel
    // from its callback without deadlock. One cancelled after the copy can still be called once.
    void notify() {
        std::vector<std::shared_ptr<std::function<void()>>> snapshot;
        {
            WexBase::UnfairLockGuard guard(lock_);
            for (const auto& [id, observer] : observers_) snapshot.push_back(observer);
        }
        for (const auto& observer : snapshot) (*observer)();
    }

    std::unique_ptr<GSettingsReader> animations_;
    std::unique_ptr<GSettingsReader> highContrast_;
    mutable platform::session::detail::BusClient bus_;
    WexBase::UnfairLock lock_;
    std::map<std::uint64_t, std::shared_ptr<std::function<void()>>> observers_ WEX_GUARDED_BY(lock_);
    std::uint64_t next_ WEX_GUARDED_BY(lock_) = 0;
};

} // namespace

std::shared_ptr<AccessibilitySettings> makeLinuxAccessibilitySettings(const AccessibilityOptions& options) {
    auto settings = std::make_shared<LinuxAccessibilitySettings>();
    settings->start(options);
    return settings;
}

std::shared_ptr<AccessibilitySettings> sharedAccessibilitySettings() {
    // Initialised once, even when several threads call first, and the static reference keeps the
    // object alive between callers.
    static const std::shared_ptr<AccessibilitySettings> settings = makeLinuxAccessibilitySettings({});
    return settings;
}

} // namespace platform::display
