/*
 * Turns three flags true in stages, each with its change signal. start() reveals the chrome
 * directly and leaves later flags to clock timers, whose callbacks reach the object through a
 * shared Link and queue reveal() on its own thread. The flags therefore need no lock; only the
 * Link's pointer has one.
 */
#include "Wexlo/About/AboutWindowRevealSequence.hpp"

#include "WexBase/UnfairLock.hpp"

namespace Wexlo {

// The timers' way back to the sequence: cut when it ends, under a mutex, so
// a fire on the clock's thread never posts to an object being destroyed.
struct AboutWindowRevealSequence::Link {
    WexBase::UnfairLock mutex;
    AboutWindowRevealSequence* sequence WEX_GUARDED_BY(mutex) = nullptr;
};

AboutWindowRevealSequence::AboutWindowRevealSequence(platform::dispatch::Clock clock, IconAnimation iconAnimation,
                                                     QObject* parent)
    : QObject(parent), clock_(std::move(clock)), iconAnimation_(iconAnimation), link_(std::make_shared<Link>()) {
    const WexBase::UnfairLockGuard guard(link_->mutex);
    link_->sequence = this;
}

AboutWindowRevealSequence::~AboutWindowRevealSequence() {
    for (const auto timer : timers_) clock_.cancel(timer);
    // Cancelling may come too late for a callback already running. Taking the mutex waits until it
    // has posted; later ones find null.
    const WexBase::UnfairLockGuard guard(link_->mutex);
    link_->sequence = nullptr;
}

void AboutWindowRevealSequence::start() {
    if (std::exchange(started_, true)) return;
    reveal(&AboutWindowRevealSequence::chrome_, &AboutWindowRevealSequence::chromeRevealedChanged);
    after(kContentDelay, &AboutWindowRevealSequence::content_, &AboutWindowRevealSequence::contentRevealedChanged);
    // Without the glass icon there is nothing to grow: it stands at once.
    if (iconAnimation_ == IconAnimation::yes) {
        after(kIconDelay, &AboutWindowRevealSequence::icon_, &AboutWindowRevealSequence::iconRevealedChanged);
    } else {
        reveal(&AboutWindowRevealSequence::icon_, &AboutWindowRevealSequence::iconRevealedChanged);
    }
}

void AboutWindowRevealSequence::after(std::chrono::milliseconds delay, bool AboutWindowRevealSequence::*flag,
                                      void (AboutWindowRevealSequence::*changed)()) {
    // The callback owns a share of the Link, not of the sequence, so the mutex outlives the object
    // for a late fire.
    timers_.push_back(clock_.schedule(clock_.now() + delay, [link = link_, flag, changed] {
        const WexBase::UnfairLockGuard guard(link->mutex);
        if (auto* sequence = link->sequence) {
            // The sequence is also the context object: Qt discards the queued call if it is
            // destroyed before the call runs.
            QMetaObject::invokeMethod(
                sequence, [sequence, flag, changed] { sequence->reveal(flag, changed); }, Qt::QueuedConnection);
        }
    }));
}

void AboutWindowRevealSequence::reveal(bool AboutWindowRevealSequence::*flag,
                                       void (AboutWindowRevealSequence::*changed)()) {
    // The flag is set before the signal, so a slot that reads the property sees true.
    if (std::exchange(this->*flag, true)) return;
    emit(this->*changed)();
}

} // namespace Wexlo
