#include "platform/ui/PropertyBinding.hpp"

#include "WexBase/UnfairLock.hpp"

#include <QMetaObject>

namespace platform::ui {

// Hands changes from any thread to the binding while it lives.
struct PropertyBinding::Relay {
    WexBase::UnfairLock lock;
    PropertyBinding* binding WEX_GUARDED_BY(lock) = nullptr;

    void changed() {
        WexBase::UnfairLockGuard guard(lock);
        if (!binding) return;
        // Queued on the binding itself: deleting it drops what is still queued.
        QMetaObject::invokeMethod(
            binding, [target = binding] { emit target->valueChanged(); }, Qt::QueuedConnection);
    }
};

PropertyBinding::PropertyBinding(Getter getter, Setter setter, const ChangeHook& hook, QObject* parent)
    : QObject(parent), getter_(std::move(getter)), setter_(std::move(setter)), relay_(std::make_shared<Relay>()) {
    {
        WexBase::UnfairLockGuard guard(relay_->lock);
        relay_->binding = this;
    }
    registration_ = hook([relay = relay_] { relay->changed(); });
}

PropertyBinding::~PropertyBinding() {
    registration_.cancel();
    WexBase::UnfairLockGuard guard(relay_->lock);
    relay_->binding = nullptr;
}

QVariant PropertyBinding::value() const { return getter_(); }

void PropertyBinding::setValue(const QVariant& value) { setter_(value); }

} // namespace platform::ui
