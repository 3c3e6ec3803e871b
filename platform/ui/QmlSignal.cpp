/*
 * Looks signals and methods up by signature in the objects' run-time meta-objects, so members
 * declared in QML are found too. connectQmlSignal() checks the signal, then the method, then their
 * arguments, and connects only after all three pass. When both names are wrong, the error is
 * therefore missingSignal.
 */
#include "platform/ui/QmlSignal.hpp"

namespace platform::ui {

namespace {

// "FeedbackFormView_QMLTYPE_3 \"form\"": the object's type and, when it has one, its name.
std::string describe(const QObject& object) {
    std::string text = object.metaObject()->className();
    if (!object.objectName().isEmpty()) text += " \"" + object.objectName().toStdString() + "\"";
    return text;
}

} // namespace

QMetaMethod qmlSignal(const QObject& object, const char* signature) {
    // Matches the spelling the meta-object stores: "chosen( QString, QString )" becomes
    // "chosen(QString,QString)".
    const QByteArray normalized = QMetaObject::normalizedSignature(signature);
    const QMetaObject* meta = object.metaObject();
    const int index = meta->indexOfSignal(normalized.constData());
    if (index < 0) {
        throw QmlSignalError(QmlSignalError::Code::missingSignal,
                             describe(object) + " declares no signal " + normalized.toStdString());
    }
    // The index counts inherited methods too, as method() expects.
    return meta->method(index);
}

QMetaObject::Connection connectQmlSignal(const QObject& sender, const char* signal, const QObject& receiver,
                                         const char* method, Qt::ConnectionType type) {
    const QMetaMethod signalMethod = qmlSignal(sender, signal);
    const QByteArray normalized = QMetaObject::normalizedSignature(method);
    const QMetaObject* meta = receiver.metaObject();
    const int index = meta->indexOfMethod(normalized.constData());
    if (index < 0) {
        throw QmlSignalError(QmlSignalError::Code::missingMethod,
                             describe(receiver) + " has no method " + normalized.toStdString());
    }
    const QMetaMethod receiving = meta->method(index);
    // The method may take fewer arguments than the signal sends: a signal with (QString,int) fits
    // a method taking (QString), but not the reverse.
    if (!QMetaObject::checkConnectArgs(signalMethod, receiving)) {
        throw QmlSignalError(QmlSignalError::Code::mismatchedArguments,
                             describe(receiver) + "'s " + normalized.toStdString() + " does not take what " +
                                 describe(sender) + "'s " + signalMethod.methodSignature().toStdString() + " sends");
    }
    return QObject::connect(&sender, signalMethod, &receiver, receiving, type);
}

} // namespace platform::ui
