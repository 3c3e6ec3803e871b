/*
 * Registers sound files with libcanberra and plays them by number. One context, opened on first
 * use, serves all calls; a single lock guards it together with the table of registered sounds and
 * the next ID. registerSound() reports failure by throwing, whereas play() only logs it.
 */
#include "platform/audio/CanberraSystemSoundPlayer.hpp"

#include "platform/log/Logger.hpp"
#include "WexBase/BuildIdentity.hpp"

#include <canberra.h>

#include <fmt/format.h>

#include <unistd.h>

namespace platform::audio {

namespace {

const log::Logger& canberraLogger() {
    static const log::Logger logger(WexBase::BuildIdentity::identifier("WexFoundation"), "SystemSoundPlayer");
    return logger;
}

using Code = SystemSoundError::Code;

// The codes are libcanberra's numbers.
static_assert(rawValue(Code::notSupported) == CA_ERROR_NOTSUPPORTED && rawValue(Code::notFound) == CA_ERROR_NOTFOUND &&
              rawValue(Code::notAvailable) == CA_ERROR_NOTAVAILABLE && rawValue(Code::internal) == CA_ERROR_INTERNAL &&
              rawValue(Code::disconnected) == CA_ERROR_DISCONNECTED);

// The code of a failed call's status; internal for a number the codes do not list.
Code codeOf(int status) {
    // Disconnected is the lowest listed code, so statuses from there up to -1 are cast directly;
    // 0, positive or lower numbers become internal.
    return status < 0 && status >= rawValue(Code::disconnected) ? static_cast<Code>(status) : Code::internal;
}

} // namespace

CanberraSystemSoundPlayer::~CanberraSystemSoundPlayer() {
    WexBase::UnfairLockGuard guard(lock_);
    if (context_ != nullptr) ca_context_destroy(context_);
}

// Callers must hold lock_. A failed creation leaves context_ null, so the next call tries again.
ca_context* CanberraSystemSoundPlayer::context() {
    if (context_ != nullptr) return context_;
    ca_context* made = nullptr;
    if (const int status = ca_context_create(&made); status != CA_SUCCESS) {
        throw SystemSoundError(fmt::format("Cannot open the sound system: {}", ca_strerror(status)), codeOf(status));
    }
    // The variadic property list must end with a null pointer.
    ca_context_change_props(made, CA_PROP_APPLICATION_NAME, WexBase::BuildIdentity::productWord().c_str(),
                            CA_PROP_APPLICATION_ID, WexBase::BuildIdentity::identifier("Wexlo").c_str(), nullptr);
    context_ = made;
    return context_;
}

SystemSoundID CanberraSystemSoundPlayer::registerSound(const std::filesystem::path& file) {
    std::error_code error;
    // The error_code overload keeps file system errors from throwing their own exception type;
    // they end up as notFound like a missing file.
    if (!std::filesystem::is_regular_file(file, error) || ::access(file.c_str(), R_OK) != 0) {
        throw SystemSoundError(fmt::format("No readable sound file at {}", file.string()), Code::notFound);
    }
    WexBase::UnfairLockGuard guard(lock_);
    ca_context* const ctx = context();
    const SystemSoundID id = nextID_;
    Registered entry{fmt::format("wexlo-sound-{}", id), file.string()};
    const int status = ca_context_cache(ctx, CA_PROP_EVENT_ID, entry.eventID.c_str(), CA_PROP_MEDIA_FILENAME,
                                        entry.file.c_str(), nullptr);
    // A backend without a sample cache plays the file itself each time.
    if (status != CA_SUCCESS && status != CA_ERROR_NOTSUPPORTED) {
        throw SystemSoundError(fmt::format("Cannot register {}: {}", entry.file, ca_strerror(status)), codeOf(status));
    }
    // The ID is used up only on success: if caching "wexlo-sound-5" fails, the next registration
    // gets 5 again.
    ++nextID_;
    registered_.emplace(id, std::move(entry));
    return id;
}

void CanberraSystemSoundPlayer::play(SystemSoundID sound) {
    WexBase::UnfairLockGuard guard(lock_);
    int status = CA_SUCCESS;
    try {
        ca_context* const ctx = context();
        if (sound == kUserPreferredAlertSound) {
            status = ca_context_play(ctx, 0, CA_PROP_EVENT_ID, "bell", nullptr);
        } else if (const auto found = registered_.find(sound); found != registered_.end()) {
            // Names the same event ID and file that registerSound() passed to the cache, so the
            // file is at hand when no cached sample exists.
            status = ca_context_play(ctx, 0, CA_PROP_EVENT_ID, found->second.eventID.c_str(), CA_PROP_MEDIA_FILENAME,
                                     found->second.file.c_str(), nullptr);
        } else {
            status = CA_ERROR_NOTFOUND;
        }
    } catch (const SystemSoundError& failure) {
        // Turns the code back into a libcanberra status, which works because the static_assert
        // above ties the numbers together; ca_strerror can then describe it.
        status = rawValue(failure.code());
    }
    if (status != CA_SUCCESS) {
        canberraLogger().error(fmt::format("Cannot play sound {}: {}", sound, ca_strerror(status)));
    }
}

} // namespace platform::audio
