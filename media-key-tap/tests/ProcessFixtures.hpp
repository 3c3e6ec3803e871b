#pragma once

// Child processes held in a known state for the peer and liveness tests: a
// child that has ended and been reaped (its identifier names nobody), one
// that has ended but is not reaped yet (a zombie), one that is stopped, and
// one that runs (sleeping) until it is killed.

#include <gtest/gtest.h>

#include <csignal>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace KeyInterceptor {

class HeldChild {
public:
    enum class State { running, reaped, zombie, stopped };

    explicit HeldChild(State state) {
        pid_ = ::fork();
        if (pid_ == 0) {
            if (state == State::stopped || state == State::running) ::pause();
            ::_exit(0);
        }
        EXPECT_GT(pid_, 0);
        switch (state) {
        case State::reaped: ::waitpid(pid_, nullptr, 0); reaped_ = true; break;
        case State::zombie: {
            // Waits for the end without reaping: the child stays a zombie.
            siginfo_t info{};
            ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT);
            break;
        }
        case State::running: break;
        case State::stopped:
            ::kill(pid_, SIGSTOP);
            ::waitpid(pid_, nullptr, WUNTRACED);
            break;
        }
    }
    ~HeldChild() {
        if (reaped_) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    HeldChild(const HeldChild&) = delete;
    HeldChild& operator=(const HeldChild&) = delete;

    pid_t pid() const { return pid_; }
    // Ends a running child now, and reaps it.
    void kill() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        reaped_ = true;
    }

private:
    pid_t pid_ = -1;
    bool reaped_ = false;
};

} // namespace KeyInterceptor
