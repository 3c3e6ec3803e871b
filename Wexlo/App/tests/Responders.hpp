#pragma once

// Objects that answer actions of the responder chain, for its tests.

#include <QObject>
#include <QStringList>
#include <QVariant>
#include <QWidget>

namespace AppTesting {

class Responder : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    Q_INVOKABLE void selectWexloPreferencesTab(const QVariant& sender) { received.push_back(objectName() + ":" + sender.toString()); }
    Q_INVOKABLE void selectWexloPreferencesTab(int) { received.push_back("wrong overload"); }
    QStringList received;
};

class ResponderWidget : public QWidget {
    Q_OBJECT
public:
    Q_INVOKABLE void presentHostSwapPairing() { ++presented; }
    int presented = 0;
};

} // namespace AppTesting
