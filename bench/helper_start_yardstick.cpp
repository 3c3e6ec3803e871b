// The yardstick of helper_start_bench: a bare Qt widgets program that claims
// the one session-bus name it is given and runs its event loop until it is
// ended.

#include <QApplication>
#include <QDBusConnection>

#include <cstdio>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (argc < 2 || !QDBusConnection::sessionBus().registerService(QString::fromUtf8(argv[1]))) {
        std::fprintf(stderr, "cannot claim the name\n");
        return 1;
    }
    return application.exec();
}
