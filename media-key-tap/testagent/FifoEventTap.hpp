#pragma once

// An event tap fed from a FIFO, for the test agent: each line a test writes
// is one media-key event, "<key type> <down|up> [<modifier flags> [<sender>]]"
// in decimal (key types as the host numbers them: sound up is 0). Malformed
// lines are skipped. The tap keeps the FIFO open for writing too, so a writer
// that closes does not end it.

#include "platform/inputtap/EventTap.hpp"
#include "platform/posix/FileDescriptor.hpp"

#include "WexBase/UnfairLock.hpp"

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

namespace KeyInterceptor {

// The event of one line; nullopt when malformed.
std::optional<platform::inputtap::TapEvent> fifoLineEvent(std::string_view line);

class FifoEventTap final : public platform::inputtap::EventTap {
public:
    FifoEventTap(platform::posix::FileDescriptor fifo, platform::posix::FileDescriptor wake, Callback callback);

    void run() override;
    void stop() override;
    void setEnabled(bool enabled) override;
    void invalidate() override;
    void setInvalidationCallback(InvalidationCallback callback) override;

private:
    platform::posix::FileDescriptor fifo_;
    platform::posix::FileDescriptor wake_;
    Callback callback_;
    std::atomic<bool> enabled_ = true;
    std::atomic<bool> stopped_ = false;
    WexBase::UnfairLock lock_;
    bool invalidated_ WEX_GUARDED_BY(lock_) = false;
    InvalidationCallback onInvalidated_ WEX_GUARDED_BY(lock_);
};

class FifoTapFactory final : public platform::inputtap::EventTapFactory {
public:
    explicit FifoTapFactory(std::filesystem::path fifo) : fifo_(std::move(fifo)) {}

    // Only the "HID" placement; nullptr when the FIFO cannot be opened.
    std::shared_ptr<platform::inputtap::EventTap> create(platform::inputtap::TapPlacement placement,
                                                         platform::inputtap::EventTap::Callback callback) override;

private:
    std::filesystem::path fifo_;
};

} // namespace KeyInterceptor
