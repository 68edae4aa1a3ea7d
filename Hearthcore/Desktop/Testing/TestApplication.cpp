#include "Hearthcore/Desktop/Testing/TestApplication.h"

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
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
        }
        static int argc = 1;
        static char name[] = "quenlock-test";
        static char *argv[] = {name, nullptr};
        auto *application = new QApplication(argc, argv);
        for (const char *face :
             {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSansMono.ttf", "DejaVuSansMono-Bold.ttf"}) {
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

// Programs built with the leak checker: fontconfig keeps its caches and patterns for the life of the process,
// and so does libdbus its connection to the session bus, which Qt's platform plugins open; Qt frees neither.
extern "C" __attribute__((visibility("default"), used)) const char *__lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libdbus-1.so\n";
}
extern "C" __attribute__((visibility("default"), used)) const char *__lsan_default_options() {
    return "print_suppressions=0";
}
