/*
 * Keeps a log of calls beside a map from identifier to file, all under one lock. registerSound()
 * logs the file, consults the failures set by failRegistration(), and only then assigns an
 * identifier.
 */
#include "platform/audio/RecordingSystemSoundPlayer.hpp"

namespace platform::audio {

SystemSoundID RecordingSystemSoundPlayer::registerSound(const std::filesystem::path& file) {
    WexBase::UnfairLockGuard guard(lock_);
    registrations_.push_back(file);
    if (const auto failure = failures_.find(file); failure != failures_.end()) {
        throw SystemSoundError("Registration refused for testing: " + file.string(), failure->second);
    }
    // A refused file uses up no identifier, while registering one file twice gives two.
    const SystemSoundID id = nextID_++;
    files_.emplace(id, file);
    return id;
}

void RecordingSystemSoundPlayer::play(SystemSoundID sound) {
    WexBase::UnfairLockGuard guard(lock_);
    // The identifier is not checked against files_, so unregistered ones are logged too.
    plays_.push_back(sound);
}

void RecordingSystemSoundPlayer::failRegistration(const std::filesystem::path& file,
                                                  std::optional<SystemSoundError::Code> code) {
    WexBase::UnfairLockGuard guard(lock_);
    if (code) {
        // A second call replaces the code. Paths match as written: "a/./b" does not match "a/b".
        failures_[file] = *code;
    } else {
        failures_.erase(file);
    }
}

std::vector<std::filesystem::path> RecordingSystemSoundPlayer::registrations() const {
    WexBase::UnfairLockGuard guard(lock_);
    return registrations_;
}

std::vector<SystemSoundID> RecordingSystemSoundPlayer::plays() const {
    WexBase::UnfairLockGuard guard(lock_);
    return plays_;
}

std::filesystem::path RecordingSystemSoundPlayer::fileOf(SystemSoundID sound) const {
    WexBase::UnfairLockGuard guard(lock_);
    const auto found = files_.find(sound);
    return found == files_.end() ? std::filesystem::path() : found->second;
}

} // namespace platform::audio
