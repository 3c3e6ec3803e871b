/*
 * Signals the display process along two paths. The observed path runs from the table's handler to
 * osdAppChanged(), which remembers the last value and picks the signal under the lock. The direct
 * path, signalOSDUIHelper(), looks the process up afresh on each call and uses neither the lock
 * nor the remembered value. Only the observed path needs activate().
 */
#include "services/system-assist/OSDUIHelperProcessSuppressor.hpp"

#include "services/system-assist/SystemAssistLog.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <stdexcept>

namespace SystemAssist {

namespace {

std::optional<RunningApplication> firstOSDUIHelper(const std::vector<RunningApplication>& applications) {
    const auto found = std::find_if(applications.begin(), applications.end(), [](const RunningApplication& application) {
        return application.bundleIdentifier == OSDUIHelperProcessSuppressor::kBundleIdentifier;
    });
    if (found == applications.end()) return std::nullopt;
    return *found;
}

} // namespace

std::shared_ptr<OSDUIHelperProcessSuppressor> OSDUIHelperProcessSuppressor::make(Options options) {
    if (!options.applications || !options.signaller) {
        throw std::invalid_argument("OSDUIHelperProcessSuppressor needs a table and a signaller");
    }
    // The constructor is private, so std::make_shared cannot reach it. Shared ownership is
    // required: without it weak_from_this() in activate() would be empty and the handler would do
    // nothing.
    return std::shared_ptr<OSDUIHelperProcessSuppressor>(new OSDUIHelperProcessSuppressor(std::move(options)));
}

OSDUIHelperProcessSuppressor::OSDUIHelperProcessSuppressor(Options options)
    : logger_(makeSystemAssistLogger("OSDUIHelperProcessSuppressor")), options_(std::move(options)) {}

OSDUIHelperProcessSuppressor::~OSDUIHelperProcessSuppressor() {
    // No instance that appears from now on is stopped.
    observation_.cancel();
    signalOSDUIHelper(ProcessSignal::hangUp);
}

void OSDUIHelperProcessSuppressor::activate() {
    logger_.notice("activate()");
    // The handler holds the suppressor weakly, since a strong pointer could keep it alive through
    // its own observation and its destructor would not run. The table reports at once, so a
    // process that is already running is dealt with as part of this call.
    observation_ = options_.applications->observeRunningApplications(
        [weak = weak_from_this()](const std::vector<RunningApplication>& applications) {
            if (const auto self = weak.lock()) self->osdAppChanged(firstOSDUIHelper(applications));
        });
}

void OSDUIHelperProcessSuppressor::temporarilyRestoreOSDUIHelper() {
    logger_.debug("temporarilyRestoreOSDUIHelper()");
    signalOSDUIHelper(ProcessSignal::resume);
}

void OSDUIHelperProcessSuppressor::undoTemporaryRestore() {
    logger_.debug("undoTemporaryRestore()");
    signalOSDUIHelper(ProcessSignal::hangUp);
}

void OSDUIHelperProcessSuppressor::restoreOSDUIHelper() {
    logger_.debug("restoreOSDUIHelper()");
    signalOSDUIHelper(ProcessSignal::hangUp);
}

void OSDUIHelperProcessSuppressor::osdAppChanged(const std::optional<RunningApplication>& application) {
    const WexBase::UnfairLockGuard lock(lock_);
    // The outer optional separates "nothing reported yet" from "reported as not running", so a
    // first report without the process is still recorded. Changes to other applications in the
    // table leave this value equal and end here without a signal.
    if (osdApp_ && *osdApp_ == application) return;
    osdApp_ = application;
    if (!application) {
        logger_.debug("OSDUIHelper not running");
        return;
    }
    logger_.notice(fmt::format("OSDUIHelper process: {}", application->processIdentifier));
    // The first instance seen is told to hang up; any later one is stopped.
    const auto signal = initialHUPSent_ ? ProcessSignal::stop : ProcessSignal::hangUp;
    // If process 500 appears, goes away and 612 follows, 500 gets the hang-up, the gap sends
    // nothing and 612 gets the stop. The flag is not cleared when a process goes away.
    options_.signaller->send(application->processIdentifier, signal);
    if (!initialHUPSent_) {
        initialHUPSent_ = true;
        logger_.debug("initialHUPSent = true");
    }
}

void OSDUIHelperProcessSuppressor::signalOSDUIHelper(ProcessSignal signal) {
    const auto application = firstOSDUIHelper(options_.applications->runningApplications());
    if (!application) return;
    logger_.debug(fmt::format("Sending signal {} to {}", signalNumber(signal), application->processIdentifier));
    options_.signaller->send(application->processIdentifier, signal);
}

} // namespace SystemAssist
