#pragma once

// The replaceable shared instance of a service: installed by a program's
// runtime for the runtime's life, or by a test (the same way) for a scope, and
// replaceable at run time (a better-informed instance, say). A service that
// only a runtime builds has no factory: get() with nothing installed is a
// programming error, reported loudly (a fatal line on standard error, then an
// abort in debug builds; a std::logic_error naming the type in release
// builds). A factory remains for the few instances that are truly
// process-wide and build nothing of their own.
//
// GUARANTEES
// - With a factory, get() makes the instance once, under the lock, even under concurrent first
//   use; it returns the current instance as a shared pointer, so an instance
//   replaced meanwhile lives on for whoever still holds it.
// - replace(nullptr) forgets the instance: the next get() makes a new one,
//   or fails loudly without a factory.
// - A ScopedOverride installs its instance and, when it ends, puts back
//   whatever was installed before it (overrides nest). A runtime that built
//   and owns the process's instance installs it so (install()), and lets it
//   go when it stops: the instance then ends with its owner, before exit.
//
//   WexBase::SharedInstance<Manager> instance;          // installed only
//   auto installed = instance.install(std::make_shared<Manager>(...));
//   std::shared_ptr<Manager> manager = instance.get();
//   {
//       auto scope = instance.install(std::make_shared<FakeManager>());
//       ... code under test sees the fake ...
//   }

#include "WexBase/UnfairLock.hpp"

#include <functional>
#include <memory>
#include <typeinfo>
#include <utility>

namespace WexBase {

// Reports a get() on an installed-only instance with nothing installed; never
// returns.
[[noreturn]] void sharedInstanceMissing(const std::type_info& type);

template <class T>
class SharedInstance {
public:
    using Factory = std::function<std::shared_ptr<T>()>;

    // Installed only: get() fails loudly until a runtime or test installs one.
    SharedInstance() = default;
    explicit SharedInstance(Factory make) : make_(std::move(make)) {}
    SharedInstance(const SharedInstance&) = delete;
    SharedInstance& operator=(const SharedInstance&) = delete;

    std::shared_ptr<T> get() {
        UnfairLockGuard guard(lock_);
        if (!instance_) {
            if (!make_) sharedInstanceMissing(typeid(T));
            instance_ = make_();
        }
        return instance_;
    }

    // The installed instance, or null: for code that may run where nothing
    // was installed and has a sound answer for that.
    std::shared_ptr<T> installed() {
        UnfairLockGuard guard(lock_);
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

private:
    const Factory make_;
    UnfairLock lock_;
    std::shared_ptr<T> instance_ WEX_GUARDED_BY(lock_);
};

} // namespace WexBase
