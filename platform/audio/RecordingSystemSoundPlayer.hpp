#pragma once

// A system-sound player for tests: it plays nothing and records every
// registration and play. A file listed with failRegistration() is refused
// with the given code until it is cleared.

#include "platform/audio/SystemSoundPlayer.hpp"
#include "WexBase/ThreadAnnotations.hpp"
#include "WexBase/UnfairLock.hpp"

#include <map>
#include <optional>
#include <vector>

namespace platform::audio {

class RecordingSystemSoundPlayer final : public SystemSoundPlayer {
public:
    SystemSoundID registerSound(const std::filesystem::path& file) override;
    void play(SystemSoundID sound) override;

    // Registrations of `file` throw SystemSoundError with `code`; none lets them succeed again.
    void failRegistration(const std::filesystem::path& file, std::optional<SystemSoundError::Code> code);

    // Every file asked to register, refused ones included, in order.
    std::vector<std::filesystem::path> registrations() const;
    // Every identifier played, in order.
    std::vector<SystemSoundID> plays() const;
    // The file registered under `sound`, or empty.
    std::filesystem::path fileOf(SystemSoundID sound) const;

private:
    mutable WexBase::UnfairLock lock_;
    std::map<std::filesystem::path, SystemSoundError::Code> failures_ WEX_GUARDED_BY(lock_);
    std::vector<std::filesystem::path> registrations_ WEX_GUARDED_BY(lock_);
    std::map<SystemSoundID, std::filesystem::path> files_ WEX_GUARDED_BY(lock_);
    std::vector<SystemSoundID> plays_ WEX_GUARDED_BY(lock_);
    SystemSoundID nextID_ WEX_GUARDED_BY(lock_) = kUserPreferredAlertSound + 1;
};

} // namespace platform::audio
