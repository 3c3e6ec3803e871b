/*
 * Tests the tap made by the factory, first against plain files in a temporary folder, then against
 * real devices created through uinput. In the device tests a key goes from TestDevice to the tap's
 * run() on a second thread, which hands media keys to the callback; the rest is read back from the
 * clone's node. The events seen are shared between the threads under a mutex. A running tap has to
 * be invalidated before its thread is joined.
 */
#include "platform/inputtap/EvdevTapFactory.hpp"

#include "testing/LogLines.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <linux/uinput.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace platform::inputtap {
namespace {

// Folders of fake nodes (plain files) and a plain file standing in for
// uinput: enough for the paths that fail before any device is read.
class EvdevTapSetUp : public ::testing::Test {
protected:
    // The configuration file is only named, not written, so these taps are set up without one.
    EvdevTapSetUp() {
        std::filesystem::create_directory(folder.path() / "input");
        std::ofstream(folder.path() / "uinput").put('\0');
        options.inputDirectory = folder.path() / "input";
        options.uinputPath = folder.path() / "uinput";
        options.configFile = folder.path() / "media-keys.conf";
    }
    static TapVerdict passAll(const TapEvent&) { return TapVerdict::pass; }

    WexTesting::TemporaryFolder folder;
    EvdevTapOptions options;
};

TEST_F(EvdevTapSetUp, SessionPlacementIsNotBuilt) {
    EXPECT_EQ(EvdevTapFactory(options).create(TapPlacement::session, passAll), nullptr);
}

TEST_F(EvdevTapSetUp, DeniedNodesFailTheTap) {
    for (const char* name : {"event0", "event7"}) std::ofstream(options.inputDirectory / name).put('\0');
    std::atomic<int> opened = 0;
    // Root reads every node: the denial comes through the seam.
    options.open = [&](const std::filesystem::path&, int) {
        // Keeps to the convention of open(2), -1 with the reason in errno; the count shows that
        // both nodes were tried.
        ++opened;
        errno = EACCES;
        return -1;
    };
    // Capturing starts before create(), since the expected line is logged during that call.
    WexTesting::LogLines log;
    EXPECT_EQ(EvdevTapFactory(options).create(TapPlacement::hid, passAll), nullptr);
    EXPECT_EQ(opened, 2);
    EXPECT_TRUE(log.contains("No access to the input devices (2 denied)"));
}

TEST_F(EvdevTapSetUp, NoUinputFailsTheTap) {
    // The input folder is empty too, but that alone does not fail a tap, as the test without
    // devices shows; the missing uinput path does.
    options.uinputPath = folder.path() / "missing";
    WexTesting::LogLines log;
    EXPECT_EQ(EvdevTapFactory(options).create(TapPlacement::hid, passAll), nullptr);
    EXPECT_TRUE(log.contains("Cannot open"));
}

TEST_F(EvdevTapSetUp, AccessNeedsUinputAndAReadableCandidate) {
    // Plain files are no input devices: nothing qualifies, with or without uinput.
    std::ofstream(options.inputDirectory / "event0").put('\0');
    EXPECT_FALSE(EvdevTapFactory::hasAccess(options));
    options.open = [](const std::filesystem::path&, int) {
        errno = EACCES;
        return -1;
    };
    EXPECT_FALSE(EvdevTapFactory::hasAccess(options));
    options.uinputPath = folder.path() / "missing";
    EXPECT_FALSE(EvdevTapFactory::hasAccess(options));
}

TEST_F(EvdevTapSetUp, WithoutDevicesTheTapWaitsUntilStoppedOrInvalidated) {
    // A node that is no input device (a plain file) is skipped.
    std::ofstream(options.inputDirectory / "event0").put('\0');
    const auto tap = EvdevTapFactory(options).create(TapPlacement::hid, passAll);
    ASSERT_NE(tap, nullptr);
    std::atomic<int> invalidations = 0;
    tap->setInvalidationCallback([&](EventTap&) { ++invalidations; });
    // run() blocks, so it gets a thread of its own. invalidate() may come before or after that
    // thread enters run(); it has to end the loop either way, or join() would hang.
    std::thread loop([&] { tap->run(); });
    tap->invalidate();
    tap->invalidate();
    loop.join();
    // Two calls to invalidate() notify once. The count is read after the join, when the loop can
    // add nothing more.
    EXPECT_EQ(invalidations, 1);
}

// A uinput device of the test's own, with a media key and a key no desktop
// acts on (F24), so a developer's session never sees a volume press.
class TestDevice {
public:
    // Leaves fd_ at -1 when a step checked here fails, which exists() reports. The event type and
    // key bits are set before UI_DEV_CREATE because a device's capabilities are fixed when it is
    // created.
    explicit TestDevice(std::string name) : name_(std::move(name)) {
        fd_ = ::open("/dev/uinput", O_WRONLY | O_CLOEXEC);
        if (fd_ < 0) return;
        ::ioctl(fd_, UI_SET_EVBIT, EV_KEY);
        for (const int key : {KEY_VOLUMEUP, KEY_VOLUMEDOWN, KEY_F24}) ::ioctl(fd_, UI_SET_KEYBIT, key);
        uinput_setup setup{};
        setup.id = {BUS_VIRTUAL, 0x1234, 0x5678, 1};
        // Copies at most one byte less than the field holds; the zeroed struct supplies the
        // terminator for a longer name.
        std::strncpy(setup.name, name_.c_str(), UINPUT_MAX_NAME_SIZE - 1);
        if (::ioctl(fd_, UI_DEV_SETUP, &setup) < 0 || ::ioctl(fd_, UI_DEV_CREATE) < 0) unplug();
    }
    ~TestDevice() { unplug(); }
    bool exists() const { return fd_ >= 0; }
    void unplug() {
        // Makes a second call harmless, so the destructor can follow an explicit unplug() or a
        // failed constructor.
        if (fd_ < 0) return;
        ::ioctl(fd_, UI_DEV_DESTROY);
        ::close(fd_);
        fd_ = -1;
    }
    void key(int code, int value) {
        emit(EV_KEY, code, value);
        // The report closes the event packet; evdev readers are woken for complete packets.
        emit(EV_SYN, SYN_REPORT, 0);
    }
    const std::string& name() const { return name_; }

private:
    void emit(int type, int code, int value) {
        input_event event{};
        event.type = static_cast<std::uint16_t>(type);
        event.code = static_cast<std::uint16_t>(code);
        event.value = value;
        ASSERT_EQ(::write(fd_, &event, sizeof event), static_cast<ssize_t>(sizeof event));
    }
    std::string name_;
    int fd_ = -1;
};

// The node of the input device named `name`, opened for reading; waits for
// udev to make it (up to five seconds: device creation is asynchronous).
int openNodeNamed(const std::string& name) {
    // 500 tries with a 10 ms pause each make up the five seconds.
    for (int attempt = 0; attempt < 500; ++attempt) {
        std::error_code error;
        // With the error_code overload a folder that cannot be opened yields no entries instead of
        // throwing, so the next try starts afresh.
        for (const auto& entry : std::filesystem::directory_iterator("/dev/input", error)) {
            const int fd = ::open(entry.path().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0) continue;
            std::array<char, 256> text{};
            // The match is returned open and the caller has to close it. Entries that are no input
            // devices, such as subfolders, fail the ioctl and are closed below.
            if (::ioctl(fd, EVIOCGNAME(text.size()), text.data()) >= 0 && name == text.data()) return fd;
            ::close(fd);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

// Key events read from a clone, until `count` or five seconds.
std::vector<std::pair<int, int>> readKeys(int fd, std::size_t count) {
    std::vector<std::pair<int, int>> keys;
    while (keys.size() < count) {
        pollfd entry{fd, POLLIN, 0};
        // The timeout starts again on each pass, so it limits the wait for the next event rather
        // than the whole call.
        if (::poll(&entry, 1, 5000) <= 0) break;
        input_event event{};
        // Empties the queue before polling again, so the result can hold more than `count` keys;
        // `fd` must be non-blocking or this loop would stall.
        while (::read(fd, &event, sizeof event) == static_cast<ssize_t>(sizeof event)) {
            if (event.type == EV_KEY) keys.emplace_back(event.code, event.value);
        }
    }
    return keys;
}

// Runs a tap on its own thread against devices of one unique name. TearDown() also runs after a
// skip or a failed start, hence its checks for a null tap and a thread that never began.
class EvdevTapDevices : public ::testing::Test {
protected:
    void SetUp() override {
        if (::access("/dev/uinput", W_OK) != 0) GTEST_SKIP() << "no writable /dev/uinput";
        options.configFile = folder.path() / "media-keys.conf";
        // Accepts the test's own device alone, so the tap leaves the keyboards of the machine
        // running the test untouched.
        options.acceptsDevice = [name = deviceName](const std::string& device) { return device == name; };
    }
    void TearDown() override {
        if (tap) tap->invalidate();
        if (loop.joinable()) loop.join();
    }
    void startTap() {
        tap = EvdevTapFactory(options).create(TapPlacement::hid, [this](const TapEvent& event) {
            const std::lock_guard lock(mutex);
            seen.push_back(event);
            return swallow ? TapVerdict::swallow : TapVerdict::pass;
        });
        ASSERT_NE(tap, nullptr);
        // The thread holds its own reference, which keeps the tap alive until run() returns.
        loop = std::thread([tap = tap] { tap->run(); });
    }
    std::vector<TapEvent> seenEvents() {
        const std::lock_guard lock(mutex);
        return seen;
    }

    // The process id keeps test processes running side by side from picking up each other's
    // devices.
    const std::string deviceName = "wexlo-test-media-" + std::to_string(::getpid());
    WexTesting::TemporaryFolder folder;
    EvdevTapOptions options;
    std::shared_ptr<EventTap> tap;
    std::thread loop;
    std::mutex mutex;
    std::vector<TapEvent> seen;
    std::atomic<bool> swallow = true;
};

TEST_F(EvdevTapDevices, SwallowsMediaKeysAndPassesTheRestThroughTheClone) {
    TestDevice device(deviceName);
    ASSERT_TRUE(device.exists());
    ::close(openNodeNamed(deviceName));
    // The line above waited for the node to appear; asked earlier, this could find no candidate
    // yet.
    EXPECT_TRUE(EvdevTapFactory::hasAccess(options));
    startTap();
    // Opened before any key is sent, because an evdev reader gets only the events that arrive
    // after it opened the node.
    const int clone = openNodeNamed(EvdevTapFactory::kCloneNamePrefix + deviceName);
    ASSERT_GE(clone, 0);
    device.key(KEY_VOLUMEUP, 1);
    device.key(KEY_VOLUMEUP, 0);
    device.key(KEY_F24, 1);
    device.key(KEY_F24, 0);
    // Also serves as the synchronisation: F24 was sent after the volume keys on the same device,
    // so once it comes through, the callback has already had both of them.
    EXPECT_EQ(readKeys(clone, 2), (std::vector<std::pair<int, int>>{{KEY_F24, 1}, {KEY_F24, 0}}));
    const auto events = seenEvents();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].data1, auxControlData(0, kAuxKeyDown, false));
    EXPECT_EQ(events[1].data1, auxControlData(0, kAuxKeyUp, false));
    EXPECT_NE(events[0].senderID, 0u);
    ::close(clone);
}

TEST_F(EvdevTapDevices, HotPluggedDeviceJoinsAndUnplugEndsItsSwallowedKeys) {
    startTap();
    // Created after the tap started, so a clone can appear only if the running tap notices new
    // nodes.
    TestDevice device(deviceName);
    ASSERT_TRUE(device.exists());
    const int clone = openNodeNamed(EvdevTapFactory::kCloneNamePrefix + deviceName);
    ASSERT_GE(clone, 0);
    device.key(KEY_F24, 1);
    device.key(KEY_F24, 0);
    EXPECT_EQ(readKeys(clone, 2), (std::vector<std::pair<int, int>>{{KEY_F24, 1}, {KEY_F24, 0}}));
    ::close(clone);

    // Gives up silently after about five seconds; the size check further down turns a missing
    // event into a failure.
    const auto waitForEvents = [&](std::size_t count) {
        for (int attempt = 0; attempt < 500 && seenEvents().size() < count; ++attempt) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    };
    device.key(KEY_VOLUMEDOWN, 1);
    // Unplugged only once the key-down was read: a removed node's unread
    // events are gone.
    waitForEvents(1);
    device.unplug();
    // The key-down's key-up comes from the tap once the node is gone.
    waitForEvents(2);
    const auto events = seenEvents();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].data1, auxControlData(1, kAuxKeyDown, false));
    EXPECT_EQ(events[1].data1, auxControlData(1, kAuxKeyUp, false));
}

} // namespace
} // namespace platform::inputtap
