/*
 * Moves input records from one descriptor to another, letting the callback hold some of them back.
 * drain() reads in batches and sends each record through examine(), which decodes media keys and
 * asks the callback, and then through pass(), which writes it out. The codes of swallowed
 * key-downs outlast a drain() call, so endSwallowedKeys() can still report them once the node is
 * gone.
 */
#include "platform/inputtap/EvdevNodeReader.hpp"

#include "platform/inputtap/EvdevDecoder.hpp"

#include <array>
#include <cerrno>

#include <unistd.h>

namespace platform::inputtap {

EvdevNodeReader::EvdevNodeReader(int device, int clone, std::uint64_t senderID,
                                 std::function<std::uint64_t()> modifiers)
    : device_(device), clone_(clone), senderID_(senderID), modifiers_(std::move(modifiers)) {}

EvdevNodeReader::Outcome EvdevNodeReader::drain(const EventTap::Callback& callback, std::atomic<bool>& enabled) {
    std::array<input_event, 64> records{};
    for (;;) {
        const auto length = ::read(device_, records.data(), sizeof records);
        if (length < 0 && errno == EINTR) continue;
        if (length < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Outcome::drained;
        if (length <= 0) return Outcome::gone;
        const auto count = static_cast<std::size_t>(length) / sizeof(input_event);
        for (std::size_t index = 0; index < count; ++index) {
            const input_event& record = records[index];
            if (record.type == EV_SYN && record.code == SYN_DROPPED) {
                // Events were lost: the rest passes unexamined until the tap
                // is enabled again. The key state that modifiers are read
                // from is the kernel's, so it needs no resync of ours.
                if (enabled.exchange(false)) callback(TapEvent{.type = TapEventType::tapDisabledByTimeout});
                // Forgotten codes get no key-up from endSwallowedKeys() later. The continue also
                // keeps the SYN_DROPPED record itself from the clone.
                swallowedDowns_.clear();
                continue;
            }
            // The flag is read anew for each record, so a tap switched off in mid-batch passes the
            // rest of that batch.
            const TapVerdict verdict = enabled ? examine(callback, record) : TapVerdict::pass;
            if (verdict == TapVerdict::pass && !pass(record)) return Outcome::cloneFailed;
        }
    }
}

TapVerdict EvdevNodeReader::examine(const EventTap::Callback& callback, const input_event& record) {
    if (record.type != EV_KEY || !EvdevDecoder::auxKeyType(record.code)) return TapVerdict::pass;
    const auto event = EvdevDecoder::decode(record, modifiers_ ? modifiers_() : 0, senderID_);
    if (!event) return TapVerdict::pass;
    const TapVerdict verdict = callback(*event);
    // A key-up clears its code whatever the verdict; a swallowed repeat inserts a code the set may
    // already hold, which changes nothing.
    if (record.value == 0) {
        swallowedDowns_.erase(record.code);
    } else if (verdict == TapVerdict::swallow) {
        swallowedDowns_.insert(record.code);
    }
    return verdict;
}

bool EvdevNodeReader::pass(const input_event& record) const {
    for (;;) {
        if (::write(clone_, &record, sizeof record) == static_cast<ssize_t>(sizeof record)) return true;
        if (errno != EINTR) return false;
    }
}

void EvdevNodeReader::endSwallowedKeys(const EventTap::Callback& callback) {
    for (const std::uint16_t code : swallowedDowns_) {
        input_event up{};
        up.type = EV_KEY;
        up.code = code;
        // The value is still 0 from the initialiser, which decodes as a key-up. The verdict is
        // ignored, since nothing is written here.
        if (const auto event = EvdevDecoder::decode(up, 0, senderID_)) callback(*event);
    }
    swallowedDowns_.clear();
}

} // namespace platform::inputtap
