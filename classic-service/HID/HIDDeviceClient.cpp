/*
 * Connects to one HID device: it opens the hidraw node, runs a thread that waits for input reports
 * and hands them to the handler, and sends output and feature reports through the same node.
 * activate() builds a Reading that the client and the thread share; invalidate() stops the thread
 * through it and then releases the power source. The destructor goes through invalidate() too, and
 * then settles whatever is left of the thread.
 */
#include "classic-service/HID/HIDDeviceClient.hpp"

#include "classic-service/HID/HIDLogging.hpp"

#include "platform/posix/PosixError.hpp"

#include "WexBase/UnfairLock.hpp"

#include <pthread.h>
#include <set>
#include <vector>

namespace ClassicPeerAgent {

namespace {

// Logs a node the process may not open once: the uaccess rule is missing, and
// the node is tried again at every connection.
bool firstRefusal(const std::filesystem::path& node) {
    static WexBase::UnfairLock lock;
    static std::set<std::filesystem::path> refused;
    // The set is shared by all clients in the process, which may activate on different threads,
    // hence the lock. insert() reports true only for a path not yet in the set.
    WexBase::UnfairLockGuard guard(lock);
    return refused.insert(node).second;
}

} // namespace

struct HIDDeviceClient::Reading {
    std::shared_ptr<const platform::power::HIDRawDevice> node;
    platform::posix::WakeEvent stop;
    ReportHandler handler;
    std::size_t maxInputReportSize = 0;
    bool numbered = false;
    std::atomic<bool> stopped = false;
};

HIDDeviceClient::HIDDeviceClient(platform::power::HIDDevice device, platform::power::PublishedPowerSources& sources,
                                 HIDRawOpener open)
    : logger_(hidLogSubsystem(), "HIDDeviceClient"),
      device_(std::move(device)),
      layout_(platform::power::reportLayout(device_.reportDescriptor)),
      open_(open ? std::move(open) : HIDRawOpener(&platform::power::HIDRawDevice::open)),
      powerSource_(device_.uniq, device_.vendor, device_.product, sources) {
    // The check needs layout_, so it runs after the members are built. Throwing here means the
    // destructor does not run, which is harmless because no thread or node exists yet.
    if (device_.vendor == 0 || device_.product == 0 || device_.uniq.empty() || layout_.maxInputReportSize == 0) {
        throw MissingPropertiesError();
    }
}

HIDDeviceClient::~HIDDeviceClient() {
    invalidate();
    if (!reader_.joinable()) return;
    // A thread cannot join itself, and destroying a std::thread that is still joinable terminates
    // the process, so one of the two branches must run.
    if (reader_.get_id() == std::this_thread::get_id()) {
        reader_.detach(); // ended from its own handler: it returns once the handler does
    } else {
        // Reached when the handler itself called invalidate() earlier, which skips the join there,
        // and the client is now destroyed on another thread.
        reader_.join();
    }
}

bool HIDDeviceClient::activate(ReportHandler onInputReportReceived) {
    // The flag is set before anything can fail, so a client whose node could not be opened still
    // counts as activated and invalidate() still releases its power source.
    if (activated_.exchange(true)) return true;
    logger_.debug("activate(onInputReportReceived:)");
    if (!onInputReportReceived) return true;
    if (!device_.hidraw) {
        logger_.error("🎮 No hidraw node for " + device_.folder.filename().string());
        return false;
    }
    try {
        node_ = std::make_shared<platform::power::HIDRawDevice>(open_(*device_.hidraw));
    } catch (const platform::posix::PosixError& error) {
        if (error.code() != EACCES || firstRefusal(*device_.hidraw)) logger_.error("🎮 " + error.errorDescription());
        return false;
    }
    try {
        reading_ = std::make_shared<Reading>();
    } catch (const platform::posix::PosixError& error) {
        logger_.error("🎮 " + error.errorDescription());
        // Without a reader the node is dropped too, so setReport() and getFeatureReport() answer
        // ENODEV as if it had never been opened.
        node_.reset();
        return false;
    }
    reading_->node = node_;
    reading_->handler = std::move(onInputReportReceived);
    reading_->maxInputReportSize = layout_.maxInputReportSize;
    reading_->numbered = layout_.numbered;
    reader_ = std::thread([reading = reading_] { read(*reading); });
    pthread_setname_np(reader_.native_handle(), "HID reports");
    return true;
}

void HIDDeviceClient::read(Reading& reading) {
    std::vector<std::uint8_t> buffer(std::max<std::size_t>(reading.maxInputReportSize, 1));
    while (true) {
        try {
            if (platform::posix::waitForDescriptor(reading.node->fd(), POLLIN, reading.stop).woken) return;
        } catch (const platform::posix::PosixError&) {
            continue;
        }
        // Drains every report already waiting before the next wait: a size of 0 means none is left
        // for now, no size at all ends the thread.
        while (true) {
            const auto size = reading.node->read(buffer);
            if (!size) return; // the device went away
            if (*size == 0) break;
            // The stop event is noticed only while waiting. This flag ends a drain in progress, so
            // a device that keeps sending cannot hold up the join in invalidate().
            if (reading.stopped) return;
            const std::span<const std::uint8_t> report(buffer.data(), *size);
            reading.handler(reading.numbered ? report[0] : 0, report);
        }
    }
}

void HIDDeviceClient::invalidate() {
    if (!activated_ || invalidated_.exchange(true)) return;
    logger_.debug("invalidate()");
    if (reading_) {
        reading_->stopped = true;
        reading_->stop.signal();
        // Joining before the release below means no handler is still running when the power source
        // is withdrawn, except when the handler itself is the caller.
        if (reader_.joinable() && reader_.get_id() != std::this_thread::get_id()) reader_.join();
    }
    powerSource_.release();
}

void HIDDeviceClient::setReport(std::span<const std::uint8_t> report) const {
    // A client activated without a handler opens no node, so it ends here as well.
    if (!node_) throw platform::posix::PosixError("output report: no device node", ENODEV);
    node_->write(report);
}

void HIDDeviceClient::getFeatureReport(std::span<std::uint8_t> buffer) const {
    if (!node_) throw platform::posix::PosixError("feature report: no device node", ENODEV);
    node_->getFeature(buffer);
}

} // namespace ClassicPeerAgent
