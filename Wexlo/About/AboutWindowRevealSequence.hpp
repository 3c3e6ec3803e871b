#pragma once

// The card's reveal, the state the root view's Chrome keeps: at start the
// glass card (chromeRevealed), 0.2 s later the content and the close button
// (contentRevealed), 0.4 s later the icon's ring and satellites
// (iconRevealed) where the icon animates; otherwise the icon is revealed at
// once. The delays run on the given clock, so tests advance time.
//
// GUARANTEES
// - Each flag turns true once and stays true; start() runs once.
// - Timers fire on the clock's thread and hand the change to this object's
//   thread; after the object ends, a late fire changes nothing.
//
//   auto* reveal = new AboutWindowRevealSequence(clock, AboutWindowRevealSequence::IconAnimation::yes, window);
//   reveal->start();   // when the chrome comes on screen

#include "platform/dispatch/Clock.hpp"

#include <QObject>

#include <memory>
#include <vector>

namespace Wexlo {

class AboutWindowRevealSequence : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool chromeRevealed READ chromeRevealed NOTIFY chromeRevealedChanged)
    Q_PROPERTY(bool contentRevealed READ contentRevealed NOTIFY contentRevealedChanged)
    Q_PROPERTY(bool iconRevealed READ iconRevealed NOTIFY iconRevealedChanged)

public:
    enum class IconAnimation { no, yes };

    static constexpr auto kContentDelay = std::chrono::milliseconds(200);
    static constexpr auto kIconDelay = std::chrono::milliseconds(400);

    AboutWindowRevealSequence(platform::dispatch::Clock clock, IconAnimation iconAnimation, QObject* parent = nullptr);
    ~AboutWindowRevealSequence() override;

    Q_INVOKABLE void start();

    bool chromeRevealed() const { return chrome_; }
    bool contentRevealed() const { return content_; }
    bool iconRevealed() const { return icon_; }

signals:
    void chromeRevealedChanged();
    void contentRevealedChanged();
    void iconRevealedChanged();

private:
    struct Link;
    void after(std::chrono::milliseconds delay, bool AboutWindowRevealSequence::*flag,
               void (AboutWindowRevealSequence::*changed)());
    void reveal(bool AboutWindowRevealSequence::*flag, void (AboutWindowRevealSequence::*changed)());

    platform::dispatch::Clock clock_;
    const IconAnimation iconAnimation_;
    std::shared_ptr<Link> link_;
    std::vector<platform::dispatch::Clock::TimerId> timers_;
    bool started_ = false;
    bool chrome_ = false;
    bool content_ = false;
    bool icon_ = false;
};

} // namespace Wexlo
