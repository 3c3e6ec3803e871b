#pragma once

// How a service process's main thread learns that it should end: on one of
// the signals it names (SIGTERM, SIGINT ...), taken by a thread of its own
// through sigwait, or on a request from any thread (a lost bus connection, a
// client's "terminate"). What to do at the end stays with the caller.
//
// GUARANTEES
// - The constructor blocks the signals in the calling thread. Made first in
//   main, before any other thread exists, every later thread inherits the
//   mask, so the signals never end the process by their default action and
//   reach only the watcher.
// - watch() starts the watcher thread. The first signal it takes runs the
//   handler there, by default request(0); the watcher then ends and later
//   signals stay blocked and pending. The destructor ends a watcher still
//   waiting (without running the handler) and waits for a handler that
//   runs: no thread of it outlives the object, so main can return.
// - wait() returns the status of the first request; later requests change
//   nothing. request() and the requester() functions may be called from any
//   thread; a requester stays valid after this object is gone.
//
// EXAMPLE
//   platform::posix::ExitRequest exitRequest({SIGTERM, SIGINT});
//   exitRequest.watch();
//   Service service({.onInvalidated = exitRequest.requester()});
//   const int status = exitRequest.wait();
//   service.invalidate();
//   return status;

#include <functional>
#include <initializer_list>
#include <memory>
#include <thread>

namespace platform::posix {

class ExitRequest {
public:
    // Blocks the signals in the calling thread. Throws PosixError for a
    // number that is no signal.
    explicit ExitRequest(std::initializer_list<int> signalNumbers);
    ~ExitRequest();
    ExitRequest(const ExitRequest&) = delete;
    ExitRequest& operator=(const ExitRequest&) = delete;

    // Starts the watcher; the first signal requests status 0, or runs
    // onSignal(signal) on the watcher thread instead. Once only: a second
    // call throws std::logic_error.
    void watch();
    void watch(std::function<void(int signal)> onSignal);

    // Ends wait() with status, unless an earlier request came first.
    void request(int status);
    // A function calling request(status), for callbacks that may outlive this object.
    std::function<void()> requester(int status = 0) const;

    // Blocks until the first request; its status.
    int wait();

    // Ends a watcher still waiting (its handler no longer runs) and waits for
    // a handler that runs, as the destructor does: for a handler that uses
    // what main takes down before this object goes.
    void endWatch();

private:
    struct State;
    std::shared_ptr<State> state_;
    int wakeSignal_ = 0;
    bool watching_ = false;
    std::thread watcher_;
};

} // namespace platform::posix
