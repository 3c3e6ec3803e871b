#pragma once

// Connections to the signals a QML item declares, checked as they are made.
// A connect through the SIGNAL and SLOT macros that names a signal the item
// lacks only prints a warning and leaves a button dead; these look the signal
// and the receiving method up in the meta-objects and throw QmlSignalError,
// naming the object and the signature, when either is missing or their
// arguments do not match.
//
// A signature is written as moc writes it, with QML's types in their C++
// form: "rowActivated(QString)" for `signal rowActivated(string identifier)`,
// "launcherAction(QString,int)" for `signal launcherAction(string name, int index)`.
// Spaces are normalised away.
//
//   platform::ui::connectQmlSignal(*root, "chosen(QString,QString)", *this, "chosen(QString,QString)");
//   QSignalSpy spy(item, platform::ui::qmlSignal(*item, "runningChanged()"));

#include "WexBase/Error.hpp"

#include <QMetaMethod>
#include <QMetaObject>
#include <QObject>

#include <string>

namespace platform::ui {

class QmlSignalError : public WexBase::Error {
public:
    enum class Code {
        // The sender declares no such signal.
        missingSignal,
        // The receiver has no such slot, invokable method or signal.
        missingMethod,
        // The receiving method takes arguments the signal does not send.
        mismatchedArguments,
    };

    QmlSignalError(Code code, std::string description) : WexBase::Error(std::move(description)), code_(code) {}

    Code code() const { return code_; }

private:
    Code code_;
};

// The signal with this signature that the object declares, in QML or in C++.
// Throws QmlSignalError (missingSignal) when it declares none.
QMetaMethod qmlSignal(const QObject& object, const char* signature);

// Connects the sender's signal to the receiver's method (a slot, an
// invokable method or a signal), both found by signature. Throws
// QmlSignalError when either is missing or the method takes arguments the
// signal does not send; nothing is connected then.
QMetaObject::Connection connectQmlSignal(const QObject& sender, const char* signal, const QObject& receiver,
                                         const char* method, Qt::ConnectionType type = Qt::AutoConnection);

} // namespace platform::ui
