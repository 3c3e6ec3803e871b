#pragma once

// The blocking threads of a Host Swap transport (accepting, connecting,
// reading), each ending on its own; finished ones are joined as new ones
// start, and joinAll() joins the rest.
//
// GUARANTEES
// - Any thread may spawn. joinAll() from one of the threads (its owner
//   released last there) leaves that thread detached to return on its own.

#include "WexBase/UnfairLock.hpp"

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace WexUI {

class HostSwapWorkerThreads {
public:
    ~HostSwapWorkerThreads() { joinAll(); }

    void spawn(std::function<void()> work) {
        auto finished = std::make_shared<std::atomic<bool>>(false);
        std::thread thread([work = std::move(work), finished] {
            work();
            *finished = true;
        });
        WexBase::UnfairLockGuard guard(lock_);
        std::erase_if(workers_, [](Worker& worker) {
            if (!*worker.finished) return false;
            worker.thread.join();
            return true;
        });
        workers_.push_back({std::move(thread), std::move(finished)});
    }

    void joinAll() {
        std::vector<Worker> joining;
        {
            WexBase::UnfairLockGuard guard(lock_);
            joining.swap(workers_);
        }
        for (auto& worker : joining) {
            if (worker.thread.get_id() == std::this_thread::get_id()) worker.thread.detach();
            else worker.thread.join();
        }
    }

private:
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> finished;
    };
    WexBase::UnfairLock lock_;
    std::vector<Worker> workers_ WEX_GUARDED_BY(lock_);
};

} // namespace WexUI
