// quenlock-gallery: draws every registered screen state in the light and the dark appearance at scale 1 and at
// scale 2, checks each drawing from its widgets (Checks/ScreenChecks.h), and checks a folder of pictures.
//
//   quenlock-gallery FOLDER             both scales at once (one process each), into FOLDER/scale1 and
//                                       FOLDER/scale2; fails when any state fails a check
//   quenlock-gallery --scale N FOLDER   one scale, into FOLDER: <screen>-<state>-<light|dark>.png and gallery.tsv
//                                       (file, width and height in pixels)
//   quenlock-gallery --check FOLDER     fails when a listed PNG is missing, of another size, or blank (one colour);
//                                       a FOLDER of scaleN folders is checked folder by folder
//   quenlock-gallery --list             prints the states
//
// Every failure is one line naming the state ("LockScreen-locked-dark@2x"), the check, the widget and what was
// found.
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QTextStream>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Hearthcore/Desktop/Style/ScreenConstants.h"
#include "Hearthcore/Desktop/Testing/TestApplication.h"
#include "Hearthcore/Desktop/Windows/Windows.h"
#include "tests/Gallery/Gallery.h"

namespace hearthcore::gallery {

GalleryRegistry &GalleryRegistry::shared() {
    static GalleryRegistry registry;
    return registry;
}

namespace {

constexpr const char *kManifest = "gallery.tsv";
constexpr int kScales[] = {1, 2};

QString fileName(const std::string &screen, const std::string &state, const char *appearance) {
    QString name = QString::fromStdString(screen + "-" + state + "-" + appearance);
    for (QChar &c : name) {
        if (!c.isLetterOrNumber() && c != '-' && c != '_') c = '_';
    }
    return name + ".png";
}

bool isBlank(const QImage &image) {
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) != first) return false;
        }
    }
    return true;
}

// Draws and checks one state in one appearance; the number of findings.
int drawState(const GalleryScreen &screen, const GalleryState &state, bool dark, int scale, const QString &folder,
              QTextStream &manifest) {
    const char *appearance = dark ? "dark" : "light";
    const QString file = fileName(screen.name, state.name, appearance);
    const QString label = QStringLiteral("%1@%2x").arg(file.chopped(4)).arg(scale);
    int findings = 0;
    auto report = [&](const QString &line) {
        std::printf("quenlock-gallery: %s: %s\n", qPrintable(label), qPrintable(line));
        ++findings;
    };

    QtWarningCapture warnings;
    {
        GalleryFakes fakes;
        desktop::SystemAppearanceMonitor appearanceMonitor;
        fakes.appearance.setDarkMode(dark);
        appearanceMonitor.registerAppearance(fakes.appearance);
        desktop::TestTime time;
        desktop::ScreenFactory factory;
        GalleryRegistry::shared().setUp(factory);
        GalleryStage stage{fakes, time, factory};
        GalleryShot shot = state.build(stage);
        if (!shot.view) {
            report(QStringLiteral("the screen was not built"));
            return findings;
        }
        shot.view->resize(state.size);
        shot.view->show();
        time.settle();
        if (state.settle) state.settle(stage, shot);
        time.settle();
        const QImage image = shot.view->grab().toImage();
        for (const Finding &finding : checkWidgets(*shot.view, state.checks)) report(describe(finding));
        if (!image.save(QDir(folder).filePath(file), "PNG")) {
            report(QStringLiteral("cannot write %1").arg(file));
        } else {
            manifest << file << '\t' << image.width() << '\t' << image.height() << '\t' << state.size.width() * scale
                     << '\t' << state.size.height() * scale << '\n';
        }
        shot.view->hide();
    }
    for (const Finding &finding : warnings.take()) report(describe(finding));
    return findings;
}

int drawScale(int scale, const QString &folder) {
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "quenlock-gallery: cannot create %s\n", qPrintable(folder));
        return 1;
    }
    QFile manifestFile(QDir(folder).filePath(kManifest));
    if (!manifestFile.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        std::fprintf(stderr, "quenlock-gallery: cannot write %s\n", qPrintable(manifestFile.fileName()));
        return 1;
    }
    QTextStream manifest(&manifestFile);
    QElapsedTimer timer;
    timer.start();
    int findings = 0, drawn = 0, failed = 0;
    for (const bool dark : {false, true}) {
        for (const auto &screen : GalleryRegistry::shared().screens()) {
            for (const auto &state : screen.states) {
                const int found = drawState(screen, state, dark, scale, folder, manifest);
                findings += found;
                failed += found > 0;
                ++drawn;
            }
        }
    }
    desktop::setDarkMode(false);
    std::printf("quenlock-gallery: %d drawings at scale %d into %s in %.1f s: %d failed, %d findings\n", drawn, scale,
                qPrintable(folder), timer.elapsed() / 1000.0, failed, findings);
    return findings == 0 && drawn > 0 ? 0 : 1;
}

// Both scales, each in a process of its own (the scale is fixed when the application starts), side by side.
int drawAll(const char *self, const QString &folder) {
    std::vector<pid_t> children;
    for (const int scale : kScales) {
        const std::string sub = QDir(folder).filePath(QStringLiteral("scale%1").arg(scale)).toStdString();
        const std::string number = std::to_string(scale);
        const pid_t pid = fork();
        if (pid == 0) {
            execl(self, self, "--scale", number.c_str(), sub.c_str(), static_cast<char *>(nullptr));
            std::perror("quenlock-gallery: exec");
            _exit(127);
        }
        if (pid < 0) {
            std::perror("quenlock-gallery: fork");
            return 1;
        }
        children.push_back(pid);
    }
    int result = 0;
    for (const pid_t pid : children) {
        int status = 0;
        if (waitpid(pid, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) result = 1;
    }
    return result;
}

int checkFolder(const QString &folder) {
    QFile manifest(QDir(folder).filePath(kManifest));
    if (!manifest.open(QIODevice::ReadOnly | QIODevice::Text)) {
        std::fprintf(stderr, "quenlock-gallery: no %s in %s\n", kManifest, qPrintable(folder));
        return 1;
    }
    int failures = 0, checked = 0;
    QTextStream in(&manifest);
    while (!in.atEnd()) {
        const QStringList fields = in.readLine().split('\t');
        if (fields.size() < 3) continue;
        const QImage image(QDir(folder).filePath(fields[0]));
        const QSize expected(fields[1].toInt(), fields[2].toInt());
        ++checked;
        if (image.isNull()) {
            std::fprintf(stderr, "quenlock-gallery: %s is missing or unreadable\n", qPrintable(fields[0]));
            ++failures;
        } else if (image.size() != expected) {
            std::fprintf(stderr, "quenlock-gallery: %s is %dx%d, not %dx%d\n", qPrintable(fields[0]), image.width(),
                         image.height(), expected.width(), expected.height());
            ++failures;
        } else if (fields.size() >= 5 && expected != QSize(fields[3].toInt(), fields[4].toInt())) {
            std::fprintf(stderr, "quenlock-gallery: %s was drawn %dx%d, its state is %sx%s\n", qPrintable(fields[0]),
                         expected.width(), expected.height(), qPrintable(fields[3]), qPrintable(fields[4]));
            ++failures;
        } else if (isBlank(image)) {
            std::fprintf(stderr, "quenlock-gallery: %s is blank\n", qPrintable(fields[0]));
            ++failures;
        }
    }
    if (checked == 0) {
        std::fprintf(stderr, "quenlock-gallery: %s lists no state\n", kManifest);
        return 1;
    }
    std::printf("quenlock-gallery: %d of %d pictures good in %s\n", checked - failures, checked, qPrintable(folder));
    return failures == 0 ? 0 : 1;
}

int check(const QString &folder) {
    if (QFile::exists(QDir(folder).filePath(kManifest))) return checkFolder(folder);
    int result = 0, folders = 0;
    for (const int scale : kScales) {
        const QString sub = QDir(folder).filePath(QStringLiteral("scale%1").arg(scale));
        ++folders;
        result |= checkFolder(sub);
    }
    return folders > 0 ? result : 1;
}

}  // namespace
}  // namespace hearthcore::gallery

int main(int argc, char **argv) {
    using namespace hearthcore::gallery;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const std::string first = argc > 1 ? argv[1] : "";
    if (first == "--list") {
        for (const auto &screen : GalleryRegistry::shared().screens()) {
            for (const auto &state : screen.states) std::printf("%s %s\n", screen.name.c_str(), state.name.c_str());
        }
        return 0;
    }
    if (first == "--check" && argc == 3) {
        hearthcore::desktop::testApplication();
        return check(QString::fromLocal8Bit(argv[2]));
    }
    if (first == "--scale" && argc == 4) {
        const int scale = std::atoi(argv[2]);
        if (scale < 1 || scale > 4) {
            std::fprintf(stderr, "quenlock-gallery: a scale is 1 to 4\n");
            return 2;
        }
        qputenv("QT_SCALE_FACTOR", QByteArray::number(scale));
        hearthcore::desktop::testApplication();
        return drawScale(scale, QString::fromLocal8Bit(argv[3]));
    }
    if (argc != 2 || first.empty() || first[0] == '-') {
        std::fprintf(stderr, "usage: quenlock-gallery FOLDER | --scale N FOLDER | --check FOLDER | --list\n");
        return 2;
    }
    return drawAll("/proc/self/exe", QString::fromLocal8Bit(argv[1]));
}
