#include "WexFoundation/Concurrency/RuntimeThreads.hpp"

#include "WexFoundation/Concurrency/TaskPool.hpp"

namespace WexFoundation {

RuntimeThreads::RuntimeThreads()
    : taskPool_(taskPoolInstance().install(makeTaskPool(*this))),
      queuePresets_(QueuePresets::instance().install(QueuePresets::makeOwnedBy(*this))),
      defaultsWatching_(*this) {}

} // namespace WexFoundation
