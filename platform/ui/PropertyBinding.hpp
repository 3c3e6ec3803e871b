#pragma once

// One value of the layers above as a Qt property, so that views and QML
// redraw when it changes. The value is reached through a getter and a
// setter; a change hook registers the callback that tells of each change
// (this layer knows nothing of the preferences behind it).
//
// GUARANTEES
// - The property "value" reads the getter and writes through the setter, on
//   the calling thread.
// - valueChanged() is emitted on the binding's thread, from its event loop,
//   once per callback of the hook, whatever thread the hook calls from.
// - After the binding is destroyed the hook's registration has ended and no
//   signal is emitted, also none already queued.
//
//   PropertyBinding binding([&] { return QVariant(prefs.isHelperAppEnabled()); },
//                           [&](const QVariant& v) { prefs.setHelperAppEnabled(v.toBool()); },
//                           [&](std::function<void()> changed) { return preference.observeChanges(...); });
//   QObject::connect(&binding, &PropertyBinding::valueChanged, view, [&] { view->update(); });

#include "WexBase/Cancellable.hpp"

#include <QObject>
#include <QVariant>

#include <functional>
#include <memory>

namespace platform::ui {

class PropertyBinding : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariant value READ value WRITE setValue NOTIFY valueChanged)

public:
    using Getter = std::function<QVariant()>;
    using Setter = std::function<void(const QVariant&)>;
    // Registers `changed` to be called after each change; the token ends it.
    using ChangeHook = std::function<WexBase::Cancellable(std::function<void()> changed)>;

    PropertyBinding(Getter getter, Setter setter, const ChangeHook& hook, QObject* parent = nullptr);
    ~PropertyBinding() override;

    QVariant value() const;
    void setValue(const QVariant& value);

Q_SIGNALS:
    void valueChanged();

private:
    struct Relay;
    Getter getter_;
    Setter setter_;
    std::shared_ptr<Relay> relay_;
    WexBase::Cancellable registration_;
};

} // namespace platform::ui
