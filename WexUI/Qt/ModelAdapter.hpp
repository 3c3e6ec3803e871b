#pragma once

// Shows the published values of a Qt-free model to QML: each value becomes a
// property of this map (Q_PROPERTY with NOTIFY, as QQmlPropertyMap makes
// them), kept up to date over a platform::ui::PropertyBinding.
//
// GUARANTEES
// - A property holds the publisher's latest value: the one a Published
//   announces (it announces before it stores, so reading it back could give
//   the older one).
// - Changes may be announced on any thread; properties change and notify on
//   the adapter's thread, from its event loop.
// - The properties are read-only for QML; the adapter's end ends its
//   subscriptions.
//
//   auto* model = new WexUI::ModelAdapter(view);
//   model->expose("batteryLevel", device.batteryLevel.publisher());
//   model->expose("name", device.name.publisher(), [](const std::string& name) { return QString::fromStdString(name); });
//   view->rootContext()->setContextProperty("device", model);   // device.batteryLevel in QML

#include "WexFoundation/Concurrency/Subject.hpp"

#include <QQmlPropertyMap>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>
#include <string>
#include <type_traits>

namespace WexUI {

class ModelAdapter : public QQmlPropertyMap {
    Q_OBJECT

public:
    explicit ModelAdapter(QObject* parent = nullptr);
    ~ModelAdapter() override;

    // The property `name` follows the publisher's values, converted.
    template <class T, class Convert>
        requires std::is_invocable_r_v<QVariant, Convert&, const T&>
    void expose(const QString& name, WexFoundation::Publisher<T> publisher, Convert convert) {
        exposeValues(name, [publisher = std::move(publisher), convert = std::move(convert)](
                               std::function<void(QVariant)> receive) mutable {
            return publisher.sink([receive = std::move(receive), convert](const T& value) { receive(convert(value)); });
        });
    }

    // The same for values QVariant holds as they are (numbers, bool), text
    // and optionals (none: an invalid QVariant).
    template <class T>
    void expose(const QString& name, WexFoundation::Publisher<T> publisher) {
        expose(name, std::move(publisher), [](const T& value) { return toVariant(value); });
    }

    static QVariant toVariant(const std::string& value) { return QString::fromStdString(value); }
    template <class T>
    static QVariant toVariant(const std::optional<T>& value) {
        return value ? toVariant(*value) : QVariant();
    }
    template <class T>
        requires std::is_arithmetic_v<T>
    static QVariant toVariant(T value) {
        return QVariant::fromValue(value);
    }

protected:
    // For subclasses with invokable methods or signals of their own: QML
    // sees the subclass's meta-object (QQmlPropertyMap's rule).
    template <class Derived>
    explicit ModelAdapter(Derived* derived, QObject* parent) : QQmlPropertyMap(derived, parent) {}

private:
    using Subscribe = std::function<WexBase::Cancellable(std::function<void(QVariant)> receive)>;
    void exposeValues(const QString& name, Subscribe subscribe);
};

} // namespace WexUI
