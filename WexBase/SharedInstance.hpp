#pragma once

// The replaceable shared instance of a service: made by its factory on first
// use, replaceable at run time (a better-informed instance, say), installed
// by a program's runtime for the runtime's life, and overridable by a test
// for a scope.
//
// GUARANTEES
// - get() makes the instance once, under the lock, even under concurrent first
//   use; it returns the current instance as a shared pointer, so an instance
//   replaced meanwhile lives on for whoever still holds it.
// - replace(nullptr) forgets the instance: the next get() makes a new one.
// - A ScopedOverride installs its instance and, when it ends, puts back
//   whatever was installed before it (overrides nest). A runtime that built
//   and owns the process's instance installs it so (install()), and lets it
//   go when it stops: the instance then ends with its owner, before exit.
//
//   WexBase::SharedInstance<Manager> instance([] { return std::make_shared<Manager>(); });
//   std::shared_ptr<Manager> manager = instance.get();
//   {
//       auto scope = instance.overrideForTesting(std::make_shared<FakeManager>());
//       ... code under test sees the fake ...
//   }

#include "WexBase/UnfairLock.hpp"

#include <functional>
#include <memory>
#include <utility>

namespace WexBase {

template <class T>
class SharedInstance {
public:
    using Factory = std::function<std::shared_ptr<T>()>;

    explicit SharedInstance(Factory make) : make_(std::move(make)) {}
    SharedInstance(const SharedInstance&) = delete;
    SharedInstance& operator=(const SharedInstance&) = delete;

    std::shared_ptr<T> get() {
        UnfairLockGuard guard(lock_);
        if (!instance_) instance_ = make_();
        return instance_;
    }

    // Installs an instance; nullptr makes the next get() call the factory.
    // Returns the instance installed before.
    std::shared_ptr<T> replace(std::shared_ptr<T> instance) {
        UnfairLockGuard guard(lock_);
        return std::exchange(instance_, std::move(instance));
    }

    class [[nodiscard]] ScopedOverride {
    public:
        ScopedOverride(SharedInstance& owner, std::shared_ptr<T> instance)
            : owner_(&owner), previous_(owner.replace(std::move(instance))) {}
        ~ScopedOverride() {
            if (owner_) owner_->replace(std::move(previous_));
        }
        ScopedOverride(ScopedOverride&& other) noexcept
            : owner_(std::exchange(other.owner_, nullptr)), previous_(std::move(other.previous_)) {}
        ScopedOverride(const ScopedOverride&) = delete;
        ScopedOverride& operator=(const ScopedOverride&) = delete;
        ScopedOverride& operator=(ScopedOverride&&) = delete;

    private:
        SharedInstance* owner_;
        std::shared_ptr<T> previous_;
    };

    // Installs `instance` (nullptr: a fresh one from the factory on next use)
    // until the returned guard ends.
    ScopedOverride install(std::shared_ptr<T> instance) { return ScopedOverride(*this, std::move(instance)); }
    ScopedOverride overrideForTesting(std::shared_ptr<T> instance) { return install(std::move(instance)); }

private:
    const Factory make_;
    UnfairLock lock_;
    std::shared_ptr<T> instance_ WEX_GUARDED_BY(lock_);
};

} // namespace WexBase
