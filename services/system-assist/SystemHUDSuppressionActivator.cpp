/*
 * Turns a stream of setting values into the life of one suppressor. A value arrives through the
 * observation opened by activate(), is logged where it is reported, and hops to the main queue,
 * where apply() makes or drops suppressor_. The remaining calls forward to suppressor_ when it is
 * set; with no lock here, they rely on running on that same queue.
 */
#include "services/system-assist/SystemHUDSuppressionActivator.hpp"

#include "services/system-assist/SystemAssistLog.hpp"

#include "WexCore/Preferences/SyncedPreferences.hpp"

#include <stdexcept>
#include <string>

namespace SystemAssist {

SystemHUDSuppressionActivator::SettingObservation SystemHUDSuppressionActivator::hideNativeVolumeHUDSetting(
    std::shared_ptr<WexCore::SyncedPreferences> preferences) {
    return [preferences = std::move(preferences)](std::function<void(bool)> observer) {
        using Tracker = WexFoundation::TracksChanges<bool>;
        return preferences->isHideNativeVolumeHUDEnabled().observe(
            {Tracker::ObserverOption::initialize}, [observer = std::move(observer)](const bool& value) { observer(value); });
    };
}

std::shared_ptr<SystemHUDSuppressionActivator> SystemHUDSuppressionActivator::make(Options options) {
    if (!options.observeSetting || !options.makeSuppressor) {
        throw std::invalid_argument("SystemHUDSuppressionActivator needs its setting and a suppressor maker");
    }
    // The constructor is private and so out of reach of std::make_shared. Shared ownership is
    // required, since activate() takes weak_from_this().
    return std::shared_ptr<SystemHUDSuppressionActivator>(new SystemHUDSuppressionActivator(std::move(options)));
}

SystemHUDSuppressionActivator::SystemHUDSuppressionActivator(Options options)
    : logger_(makeSystemAssistDiskLog("SystemHUDSuppressionActivator")), options_(std::move(options)) {}

void SystemHUDSuppressionActivator::activate() {
    // Assigning ends the earlier observation, if any.
    preferenceObserver_ = options_.observeSetting([weak = weak_from_this(), logger = logger_,
                                                   queue = options_.mainQueue](bool suppressing) {
        logger.log([&] { return std::string("Suppression active: ") + (suppressing ? "true" : "false"); });
        // A block still queued when the activator goes finds the weak pointer empty and does
        // nothing.
        queue.async([weak, suppressing] {
            if (const auto self = weak.lock()) self->apply(suppressing);
        });
    });
}

void SystemHUDSuppressionActivator::apply(bool suppressing) {
    if (suppressing) {
        // A repeated true must not replace the running suppressor: the values true, true, false
        // give one activate() and one release.
        if (suppressor_) return;
        suppressor_ = options_.makeSuppressor();
        suppressor_->activate();
    } else {
        // The suppressor's release ends the suppression.
        suppressor_.reset();
    }
}

void SystemHUDSuppressionActivator::temporarilyDisableHUDSuppression() {
    if (suppressor_) suppressor_->temporarilyRestoreOSDUIHelper();
}

void SystemHUDSuppressionActivator::reEnableTemporarilyDisabledHUDSuppression() {
    if (suppressor_) suppressor_->undoTemporaryRestore();
}

void SystemHUDSuppressionActivator::restoreSystemHUD() {
    if (suppressor_) suppressor_->restoreOSDUIHelper();
}

} // namespace SystemAssist
