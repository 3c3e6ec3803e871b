// Connections to a QML item's declared signals: made when the signal and the
// method exist and match, refused with the missing or mismatched signature
// named otherwise.

#include "platform/ui/QmlSignal.hpp"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace platform::ui {
namespace {

// A receiver with the kinds of slot the views give their QML roots.
class Receiver : public QObject {
    Q_OBJECT

public:
    QStringList received;

public Q_SLOTS:
    void chosen(const QString& parameter, int index) { received << parameter + ":" + QString::number(index); }
    void closed() { received << "closed"; }
};

class QmlSignal : public ::testing::Test {
protected:
    void SetUp() override {
        QQmlComponent component(&engine);
        component.setData(R"(
import QtQml
QtObject {
    objectName: "form"
    signal chosen(string parameter, int index)
    signal close()
    property bool running: true
}
)",
                          QUrl("qrc:/QmlSignalTests.qml"));
        item.reset(component.create());
        ASSERT_TRUE(item) << component.errorString().toStdString();
    }

    QQmlEngine engine;
    std::unique_ptr<QObject> item;
    Receiver receiver;
};

TEST_F(QmlSignal, ConnectsDeclaredSignalsToTheirSlots) {
    // Written as a view would, with spaces; a slot may take fewer arguments than the signal sends.
    connectQmlSignal(*item, "chosen(QString, int)", receiver, "chosen(QString,int)");
    connectQmlSignal(*item, "close()", receiver, "closed()");
    connectQmlSignal(*item, "chosen(QString,int)", receiver, "closed()");

    QMetaObject::invokeMethod(item.get(), "chosen", Q_ARG(QString, "mode"), Q_ARG(int, 2));
    QMetaObject::invokeMethod(item.get(), "close");

    EXPECT_EQ(receiver.received, QStringList({"mode:2", "closed", "closed"}));
}

TEST_F(QmlSignal, FindsAPropertysChangeSignalForASpy) {
    QSignalSpy changes(item.get(), qmlSignal(*item, "runningChanged()"));
    ASSERT_TRUE(changes.isValid());

    item->setProperty("running", false);

    EXPECT_EQ(changes.count(), 1);
}

TEST_F(QmlSignal, RefusesWhatIsMissingOrMismatchedAndNamesIt) {
    struct Case {
        const char* signal;
        const char* method;
        QmlSignalError::Code code;
        const char* named;
    };
    const Case cases[] = {
        {"rowActivated(QString)", "closed()", QmlSignalError::Code::missingSignal, "\"form\" declares no signal rowActivated(QString)"},
        // The signal's arguments are part of its signature.
        {"chosen(QString)", "closed()", QmlSignalError::Code::missingSignal, "declares no signal chosen(QString)"},
        {"close()", "dismissed()", QmlSignalError::Code::missingMethod, "has no method dismissed()"},
        {"close()", "chosen(QString,int)", QmlSignalError::Code::mismatchedArguments,
         "chosen(QString,int) does not take what"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.signal + std::string(" -> ") + c.method);
        try {
            connectQmlSignal(*item, c.signal, receiver, c.method);
            ADD_FAILURE() << "connected";
        } catch (const QmlSignalError& error) {
            EXPECT_EQ(error.code(), c.code);
            EXPECT_NE(error.errorDescription().find(c.named), std::string::npos) << error.errorDescription();
        }
    }
    // Nothing was connected by the refused calls.
    QMetaObject::invokeMethod(item.get(), "close");
    EXPECT_TRUE(receiver.received.isEmpty());
}

} // namespace
} // namespace platform::ui

#include "QmlSignalTests.moc"
