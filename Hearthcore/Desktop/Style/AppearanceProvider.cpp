#include "Hearthcore/Desktop/Style/AppearanceProvider.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QEvent>
#include <QGuiApplication>
#include <QLoggingCategory>

namespace hearthcore::desktop {

namespace {
Q_LOGGING_CATEGORY(lcAppearance, "quenlock.appearance")

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kSettings = QStringLiteral("org.freedesktop.portal.Settings");
const QString kNamespace = QStringLiteral("org.freedesktop.appearance");
const QString kKey = QStringLiteral("color-scheme");
// How long the first answer of the portal may take; until it comes the palette decides.
constexpr int kPortalTimeoutMs = 2000;

// The portal wraps the value in one or two variants, by version.
std::optional<std::uint32_t> unwrapScheme(QVariant value) {
    for (int depth = 0; depth < 3 && value.canConvert<QDBusVariant>(); ++depth) {
        value = value.value<QDBusVariant>().variant();
    }
    bool ok = false;
    const uint scheme = value.toUInt(&ok);
    return ok ? std::optional<std::uint32_t>(scheme) : std::nullopt;
}
}  // namespace

AppearanceProvider::~AppearanceProvider() = default;

class DesktopAppearanceProvider::Listener : public QObject {
    Q_OBJECT
public:
    explicit Listener(DesktopAppearanceProvider *owner) : owner_(owner) {
        if (auto *app = QCoreApplication::instance()) app->installEventFilter(this);
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected()) return;
        // The signal is taken as a whole message: QtDBus refuses a slot that takes the value as a QDBusVariant,
        // and would leave the setting unfollowed.
        if (!bus.connect(kPortalService, kPortalPath, kSettings, QStringLiteral("SettingChanged"), this,
                         SLOT(settingChanged(QDBusMessage)))) {
            qCWarning(lcAppearance) << "the desktop portal's setting changes cannot be followed";
        }
        QDBusMessage read =
            QDBusMessage::createMethodCall(kPortalService, kPortalPath, kSettings, QStringLiteral("Read"));
        read << kNamespace << kKey;
        auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(read, kPortalTimeoutMs), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *call) {
            QDBusPendingReply<QDBusVariant> reply = *call;
            if (!reply.isError()) {
                if (auto scheme = unwrapScheme(QVariant::fromValue(reply.value()))) {
                    owner_->portalPreference_ = darkFromColorScheme(*scheme);
                    owner_->update();
                }
            }
            call->deleteLater();
        });
    }

    bool eventFilter(QObject *watched, QEvent *event) override {
        if (watched == QCoreApplication::instance() && event->type() == QEvent::ApplicationPaletteChange) {
            owner_->update();
        }
        return false;
    }

public slots:
    // SettingChanged(namespace, key, value).
    void settingChanged(const QDBusMessage &message) {
        const QList<QVariant> arguments = message.arguments();
        if (arguments.size() != 3 || arguments[0].toString() != kNamespace || arguments[1].toString() != kKey) return;
        if (auto scheme = unwrapScheme(arguments[2])) {
            owner_->portalPreference_ = darkFromColorScheme(*scheme);
            owner_->update();
        }
    }

private:
    DesktopAppearanceProvider *owner_;
};

DesktopAppearanceProvider::DesktopAppearanceProvider() {
    dark_ = QCoreApplication::instance() ? isDarkPalette(QGuiApplication::palette()) : false;
    listener_ = std::make_unique<Listener>(this);
}

DesktopAppearanceProvider::~DesktopAppearanceProvider() = default;

bool DesktopAppearanceProvider::isDarkMode() const {
    return dark_;
}

std::optional<bool> DesktopAppearanceProvider::darkFromColorScheme(std::uint32_t value) {
    if (value == 1) return true;
    if (value == 2) return false;
    return std::nullopt;
}

bool DesktopAppearanceProvider::isDarkPalette(const QPalette &palette) {
    return palette.color(QPalette::Active, QPalette::Window).lightness() < 128;
}

void DesktopAppearanceProvider::update() {
    const bool dark = portalPreference_ ? *portalPreference_
                                        : (QCoreApplication::instance() && isDarkPalette(QGuiApplication::palette()));
    if (dark == dark_) return;
    dark_ = dark;
    darkModeChanged.raise(dark);
}

}  // namespace hearthcore::desktop

#include "AppearanceProvider.moc"
