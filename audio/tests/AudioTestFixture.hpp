/*
 * Gives each audio test a world it controls: simulated devices, a main queue that runs on a manual
 * clock, and a record of posted notifications. The members build on one another in declaration
 * order: the clock, the queue that uses it, the override that installs that queue as the main one,
 * then the object system and its pool. The constructor body subscribes last, and its callbacks
 * append under a lock to a list that posted() copies. A test fires a change on system_, calls
 * advance() where work waits on the clock, and checks the record.
 */
#pragma once

// An in-memory audio object system with its own pool, a main queue on a
// manual clock, and a recorder of the notifications the audio layer posts.

#include "audio/AudioObjectPool.hpp"
#include "audio/CoreAudioHub.hpp"
#include "platform/audio/InMemoryAudioObjectSystem.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/dispatch/NotificationCenter.hpp"

#include "WexBase/Error.hpp"
#include "WexBase/UnfairLock.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace WexAudio::testing {

using namespace std::chrono_literals;
using platform::audio::fourCharCode;
using platform::audio::InMemoryAudioObjectSystem;
namespace selector = platform::audio::selector;
namespace scope = platform::audio::scope;

// The description of the error the work throws, or "" when it throws none.
inline std::string failure(const std::function<void()>& work) {
    // Catches WexBase::Error alone; an exception of another type passes through and fails the
    // test.
    try {
        work();
    } catch (const WexBase::Error& error) {
        return error.errorDescription();
    }
    return "";
}

class AudioLayerTest : public ::testing::Test {
protected:
    AudioLayerTest() {
        for (const auto& name : watchedNames()) {
            tokens_.push_back(platform::dispatch::NotificationCenter::defaultCenter().addObserver(
                name, nullptr, std::nullopt, [this](const platform::dispatch::Notification& notification) {
                    WexBase::UnfairLockGuard guard(lock_);
                    posted_.push_back(notification);
                }));
        }
    }

    // A notification whose name is not listed here is never recorded, so an empty record proves
    // nothing about other names.
    static std::vector<std::string> watchedNames() {
        return {CoreAudioHub::deviceNameDidChange, CoreAudioHub::deviceVolumeDidChange, CoreAudioHub::deviceMuteDidChange,
                CoreAudioHub::CoreAudioListeningModeChanged, CoreAudioHub::streamPhysicalFormatDidChange,
                CoreAudioHub::defaultInputDeviceChanged, CoreAudioHub::defaultOutputDeviceChanged,
                CoreAudioHub::defaultSystemOutputDeviceChanged, CoreAudioHub::deviceListChanged,
                WexAudioWillChangeDeviceVolume, WexAudioDidChangeDeviceVolume};
    }

    // Returns a copy made under the lock, so a caller can walk it while further notifications
    // arrive.
    std::vector<platform::dispatch::Notification> posted() {
        WexBase::UnfairLockGuard guard(lock_);
        return posted_;
    }
    std::vector<std::string> postedNames() {
        std::vector<std::string> names;
        for (const auto& notification : posted()) names.push_back(notification.name);
        return names;
    }
    void forgetPosted() {
        WexBase::UnfairLockGuard guard(lock_);
        posted_.clear();
    }
    // Runs what the main queue has, after moving the clock.
    void advance(platform::dispatch::Clock::Duration duration) {
        // Twice: work that the queue's first items hand back to it runs too.
        main_->sync([] {});
        main_->sync([] {});
        // The clock moves only after the queue has drained, so timers set by work already queued
        // count from the old time.
        clock_.advance(duration);
        main_->sync([] {});
    }

    platform::dispatch::ManualClock clock_;
    // Holds the address of clock_, so clock_ has to be declared first and outlive it.
    std::shared_ptr<platform::dispatch::DispatchQueue> main_ =
        std::make_shared<platform::dispatch::DispatchQueue>("main", platform::dispatch::QueueOptions{.clock = &clock_});
    WexBase::SharedInstance<platform::dispatch::DispatchQueue>::ScopedOverride mainOverride_ =
        platform::dispatch::mainQueueInstance().install(main_);
    std::shared_ptr<InMemoryAudioObjectSystem> system_ = std::make_shared<InMemoryAudioObjectSystem>();
    std::shared_ptr<AudioObjectPool> pool_ = AudioObjectPool::make(system_);

private:
    WexBase::UnfairLock lock_;
    std::vector<platform::dispatch::Notification> posted_ WEX_GUARDED_BY(lock_);
    // Declared after lock_ and posted_, and so destroyed before them, because the callbacks use
    // both.
    std::vector<WexBase::Cancellable> tokens_;
};

} // namespace WexAudio::testing
