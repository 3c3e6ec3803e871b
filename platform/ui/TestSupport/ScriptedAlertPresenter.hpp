#pragma once

// An alert presenter for the tests of code that asks the user: it records
// each alert and answers when the test says so, on the main queue.
//
//   auto alerts = std::make_shared<ScriptedAlertPresenter>();
//   controller.quit();                         // presents "Quit Wexlo?"
//   ASSERT_EQ(alerts->presented().size(), 1u);
//   alerts->answer(1);                         // replies 1001 on the main queue

#include "platform/dispatch/MainQueue.hpp"
#include "platform/ui/AlertPresenter.hpp"

#include "WexBase/UnfairLock.hpp"

#include <cstddef>
#include <deque>
#include <utility>
#include <vector>

namespace platform::ui {

class ScriptedAlertPresenter final : public AlertPresenter {
public:
    void present(Alert alert, Reply reply) override {
        WexBase::UnfairLockGuard guard(lock_);
        presented_.push_back(alert);
        pending_.push_back(std::move(reply));
    }

    // Answers the oldest open alert with the button at `index`; false when none is open.
    bool answer(std::size_t index) { return reply(firstButtonResponse + static_cast<int>(index)); }

    void dismissAll() override {
        while (reply(abortResponse)) {
        }
    }

    // Every alert presented so far, in order.
    std::vector<Alert> presented() const {
        WexBase::UnfairLockGuard guard(lock_);
        return presented_;
    }

    std::size_t openCount() const {
        WexBase::UnfairLockGuard guard(lock_);
        return pending_.size();
    }

private:
    bool reply(int response) {
        Reply reply;
        {
            WexBase::UnfairLockGuard guard(lock_);
            if (pending_.empty()) return false;
            reply = std::move(pending_.front());
            pending_.pop_front();
        }
        platform::dispatch::postToMain([reply = std::move(reply), response] { reply(response); });
        return true;
    }

    mutable WexBase::UnfairLock lock_;
    std::vector<Alert> presented_ WEX_GUARDED_BY(lock_);
    std::deque<Reply> pending_ WEX_GUARDED_BY(lock_);
};

} // namespace platform::ui
