/*
 * Listens for udev events on a dedicated thread and passes them to a callback as plain strings.
 * start() builds the udev handles, then the thread, and returns null as soon as a step fails. The
 * thread sleeps in poll() on two descriptors: the udev socket and an eventfd that the destructor
 * writes to end the loop.
 */
#include "platform/display/DeviceMonitor.hpp"

#include <libudev.h>

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace platform::display {

// Owns the handles the thread borrows, so they must outlive it. The null and -1 defaults let
// start() drop a half-built set at any step.
struct DeviceMonitor::Handles {
    udev* context = nullptr;
    udev_monitor* monitor = nullptr;
    int stopFD = -1;

    ~Handles() {
        if (monitor != nullptr) udev_monitor_unref(monitor);
        if (context != nullptr) udev_unref(context);
        if (stopFD >= 0) ::close(stopFD);
    }
};

namespace {

// libudev returns null for a missing attribute, and a std::string must not be built from null.
std::string text(const char* value) { return value == nullptr ? std::string() : std::string(value); }

void run(udev_monitor* monitor, int stopFD, const std::function<void(const DeviceEvent&)>& onEvent) {
    pollfd fds[2] = {{udev_monitor_get_fd(monitor), POLLIN, 0}, {stopFD, POLLIN, 0}};
    while (true) {
        if (::poll(fds, 2, -1) < 0) continue;
        // The stop descriptor is looked at first, so pending device events cannot delay the end.
        if (fds[1].revents != 0) return;
        if ((fds[0].revents & POLLIN) == 0) continue;
        udev_device* device = udev_monitor_receive_device(monitor);
        if (device == nullptr) continue;
        DeviceEvent event{text(udev_device_get_subsystem(device)), text(udev_device_get_action(device)),
                          text(udev_device_get_sysname(device))};
        // The strings libudev returned belong to the device, so the event holds copies made before
        // this release.
        udev_device_unref(device);
        onEvent(event);
    }
}

} // namespace

std::unique_ptr<DeviceMonitor> DeviceMonitor::start(const std::vector<std::string>& subsystems,
                                                    std::function<void(const DeviceEvent&)> onEvent) {
    auto handles = std::make_unique<Handles>();
    handles->context = udev_new();
    if (handles->context == nullptr) return nullptr;
    handles->monitor = udev_monitor_new_from_netlink(handles->context, "udev");
    if (handles->monitor == nullptr) return nullptr;
    for (const auto& subsystem : subsystems) {
        // Filters go in before receiving is enabled, so that no event of another subsystem slips
        // through in between.
        if (udev_monitor_filter_add_match_subsystem_devtype(handles->monitor, subsystem.c_str(), nullptr) < 0)
            return nullptr;
    }
    if (udev_monitor_enable_receiving(handles->monitor) < 0) return nullptr;
    // The counter starts at 0, so the descriptor stays unreadable until the destructor adds 1.
    handles->stopFD = ::eventfd(0, EFD_CLOEXEC);
    if (handles->stopFD < 0) return nullptr;

    std::unique_ptr<DeviceMonitor> monitor(new DeviceMonitor());
    monitor->thread_ = std::thread(run, handles->monitor, handles->stopFD, std::move(onEvent));
    pthread_setname_np(monitor->thread_.native_handle(), "udev monitor");
    monitor->handles_ = std::move(handles);
    return monitor;
}

DeviceMonitor::~DeviceMonitor() {
    // The join must finish before the members go, as the thread still uses the handles. Destroying
    // the monitor from within onEvent would make the thread join itself.
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(handles_->stopFD, &one, sizeof one);
    thread_.join();
}

} // namespace platform::display
