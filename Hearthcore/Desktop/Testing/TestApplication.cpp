#include "Desktop/Testing/TestApplication.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QStringList>

namespace hearthcore::desktop {

namespace {
constexpr const char *kFontFolder = "/usr/share/fonts/truetype/dejavu/";
}

QApplication &testApplication() {
    static QApplication *app = [] {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "quenlock-test";
        static char *argv[] = {name, nullptr};
        auto *application = new QApplication(argc, argv);
        for (const char *face : {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSansMono.ttf", "DejaVuSansMono-Bold.ttf"}) {
            QFontDatabase::addApplicationFont(QString::fromLatin1(kFontFolder) + QString::fromLatin1(face));
        }
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPointSizeF(10.0);
        QApplication::setFont(font);
        return application;
    }();
    return *app;
}

}  // namespace hearthcore::desktop
