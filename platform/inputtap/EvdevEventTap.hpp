#pragma once

// The evdev tap that EvdevTapFactory makes (see there for its behaviour).
// The node list belongs to the thread that opens the tap and runs it; other
// threads only stop, enable or invalidate it, through flags and a wake-up
// descriptor.

#include "platform/inputtap/EvdevNodeReader.hpp"
#include "platform/inputtap/EvdevTapFactory.hpp"

#include "platform/log/Logger.hpp"
#include "platform/posix/FileDescriptor.hpp"

#include "WexBase/UnfairLock.hpp"

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <linux/input.h>

namespace platform::inputtap {

class EvdevEventTap final : public EventTap {
public:
    // nullptr when no input node may be read or uinput cannot be opened
    // (logged).
    static std::shared_ptr<EvdevEventTap> open(const EvdevTapOptions& options, Callback callback);
    // Whether a tap could read input now: uinput opens for writing and at
    // least one candidate node opens read-only. Grabs and makes nothing.
    static bool hasAccess(const EvdevTapOptions& options);
    EvdevEventTap(EvdevTapOptions options, Callback callback);
    ~EvdevEventTap() override;

    void run() override;
    void stop() override;
    void setEnabled(bool enabled) override;
    void invalidate() override;
    void setInvalidationCallback(InvalidationCallback callback) override;

private:
    struct Node {
        std::filesystem::path path;
        posix::FileDescriptor device;
        posix::FileDescriptor clone;
        std::optional<EvdevNodeReader> reader;
    };
    enum class Admission { added, skipped, denied };
    struct Candidate {
        posix::FileDescriptor device;
        std::array<std::uint8_t, KEY_CNT / 8 + 1> keys{};
        std::string name;
    };

    // The node opened read-only when it is a candidate; else why not.
    std::optional<Candidate> openCandidate(const std::filesystem::path& path, Admission& refusal) const;
    Admission admit(const std::filesystem::path& path);
    bool isKnown(const std::filesystem::path& path) const;
    void readHotPlug();
    void closeAll();
    void invalidated();

    EvdevTapOptions options_;
    Callback callback_;
    platform::log::Logger logger_;
    std::vector<std::string> namedNodes_;
    std::vector<std::unique_ptr<Node>> nodes_;
    posix::FileDescriptor wake_;
    posix::FileDescriptor hotPlug_;
    std::atomic<bool> enabled_ = true;
    std::atomic<bool> stopRequested_ = false;
    WexBase::UnfairLock lock_;
    bool invalidated_ WEX_GUARDED_BY(lock_) = false;
    InvalidationCallback onInvalidated_ WEX_GUARDED_BY(lock_);
};

} // namespace platform::inputtap
