// quenlock-fake-portal: the desktop portal's appearance setting as a stand-in for the app's tests, on the
// session bus it is started on. It owns org.freedesktop.portal.Desktop, answers Settings.Read for
// org.freedesktop.appearance color-scheme with the scheme it was given (1 prefers dark, 2 prefers light), prints
// "ready" once it owns the name, and for each number read on its standard input takes that scheme and sends
// SettingChanged. It ends when its input ends.
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QSocketNotifier>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kSettings = QStringLiteral("org.freedesktop.portal.Settings");
const QString kNamespace = QStringLiteral("org.freedesktop.appearance");
const QString kKey = QStringLiteral("color-scheme");

class Portal final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    uint scheme = 0;

public slots:
    // The interface's first version wraps the value in a second variant.
    QDBusVariant Read(const QString &ns, const QString &key) {
        const uint value = ns == kNamespace && key == kKey ? scheme : 0;
        return QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant::fromValue(value))));
    }
};

}  // namespace

int main(int argc, char **argv) {
    QCoreApplication application(argc, argv);
    Portal portal;
    portal.scheme = argc > 1 ? static_cast<uint>(std::atoi(argv[1])) : 0;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerObject(kPath, &portal, QDBusConnection::ExportAllSlots) ||
        !bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"))) {
        std::fprintf(stderr, "quenlock-fake-portal: cannot own the portal's name\n");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    std::string pending;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[64];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) return QCoreApplication::quit();
        pending.append(buffer, static_cast<std::size_t>(n));
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
            portal.scheme = static_cast<uint>(std::atoi(pending.substr(0, end).c_str()));
            QDBusMessage signal = QDBusMessage::createSignal(kPath, kSettings, QStringLiteral("SettingChanged"));
            signal << kNamespace << kKey << QVariant::fromValue(QDBusVariant(QVariant::fromValue(portal.scheme)));
            bus.send(signal);
        }
    });
    return application.exec();
}

#include "fake_portal.moc"
