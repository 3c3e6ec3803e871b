/*
 * Publishes subscribed values as properties of a QML property map. A publisher's value goes into a
 * shared, locked slot, the binding is told of the change and reads the slot, and its valueChanged
 * signal writes the map entry. The slot holds one value, so a newer one replaces an older one not
 * yet read.
 */
#include "WexUI/Qt/ModelAdapter.hpp"

#include "platform/ui/PropertyBinding.hpp"

#include "WexBase/UnfairLock.hpp"

#include <memory>

namespace WexUI {

namespace {

// The latest announced value, written by the publisher's thread and read by
// the binding's.
struct LatestValue {
    WexBase::UnfairLock lock;
    QVariant value WEX_GUARDED_BY(lock);

    QVariant get() {
        WexBase::UnfairLockGuard guard(lock);
        return value;
    }
    void set(QVariant newValue) {
        WexBase::UnfairLockGuard guard(lock);
        value = std::move(newValue);
    }
};

} // namespace

ModelAdapter::ModelAdapter(QObject* parent) : QQmlPropertyMap(this, parent) {}

ModelAdapter::~ModelAdapter() = default;

void ModelAdapter::exposeValues(const QString& name, Subscribe subscribe) {
    // Shared by the binding's reader and the subscription's callback, so the slot lasts as long as
    // either holds it.
    auto latest = std::make_shared<LatestValue>();
    auto* binding = new platform::ui::PropertyBinding(
        [latest] { return latest->get(); }, [](const QVariant&) {},
        [latest, subscribe = std::move(subscribe)](std::function<void()> changed) {
            return subscribe([latest, changed = std::move(changed)](QVariant value) {
                // Stored before changed() is called; the other way round the binding could read
                // the previous value.
                latest->set(std::move(value));
                changed();
            });
        },
        this);
    // Inserted at once, so the name exists in the map before the next change is signalled.
    insert(name, binding->value());
    connect(binding, &platform::ui::PropertyBinding::valueChanged, this,
            [this, name, binding] { insert(name, binding->value()); });
}

} // namespace WexUI
