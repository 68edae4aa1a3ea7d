// quenlock-gallery: draws every registered screen state into a PNG, and checks a folder of them.
//
//   quenlock-gallery FOLDER          writes FOLDER/<screen>-<state>.png and FOLDER/gallery.tsv (file, width, height)
//   quenlock-gallery --check FOLDER  fails when a listed PNG is missing, of another size, or blank (one colour)
//   quenlock-gallery --list          prints the states
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTextStream>
#include <cstdio>
#include <string>

#include "Desktop/Testing/TestApplication.h"
#include "Gallery.h"

namespace hearthcore::gallery {

GalleryRegistry &GalleryRegistry::shared() {
    static GalleryRegistry registry;
    return registry;
}

namespace {

constexpr const char *kManifest = "gallery.tsv";

QString fileName(const std::string &screen, const std::string &state) {
    QString name = QString::fromStdString(screen + "-" + state);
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

int draw(const QString &folder) {
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "quenlock-gallery: cannot create %s\n", qPrintable(folder));
        return 1;
    }
    QFile manifest(QDir(folder).filePath(kManifest));
    if (!manifest.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        std::fprintf(stderr, "quenlock-gallery: cannot write %s\n", qPrintable(manifest.fileName()));
        return 1;
    }
    QTextStream out(&manifest);
    int failures = 0, drawn = 0;
    for (const auto &screen : GalleryRegistry::shared().screens()) {
        for (const auto &state : screen.states) {
            const QString file = fileName(screen.name, state.name);
            GalleryFakes fakes;
            desktop::TestTime time;
            desktop::ScreenFactory factory;
            GalleryRegistry::shared().setUp(factory);
            GalleryStage stage{fakes, time, factory};
            GalleryShot shot = state.build(stage);
            if (!shot.view) {
                std::fprintf(stderr, "quenlock-gallery: %s: the screen was not built\n", qPrintable(file));
                ++failures;
                continue;
            }
            shot.view->resize(state.size);
            shot.view->show();
            time.settle();
            if (state.settle) state.settle(stage, shot);
            time.settle();
            const QImage image = shot.view->grab().toImage();
            if (!image.save(QDir(folder).filePath(file), "PNG")) {
                std::fprintf(stderr, "quenlock-gallery: cannot write %s\n", qPrintable(file));
                ++failures;
                continue;
            }
            out << file << '\t' << state.size.width() << '\t' << state.size.height() << '\n';
            ++drawn;
            shot.view->hide();
        }
    }
    std::printf("quenlock-gallery: %d states drawn into %s\n", drawn, qPrintable(folder));
    return failures == 0 && drawn > 0 ? 0 : 1;
}

int check(const QString &folder) {
    QFile manifest(QDir(folder).filePath(kManifest));
    if (!manifest.open(QIODevice::ReadOnly | QIODevice::Text)) {
        std::fprintf(stderr, "quenlock-gallery: no %s in %s\n", kManifest, qPrintable(folder));
        return 1;
    }
    int failures = 0, checked = 0;
    QTextStream in(&manifest);
    while (!in.atEnd()) {
        const QStringList fields = in.readLine().split('\t');
        if (fields.size() != 3) continue;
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
        } else if (isBlank(image)) {
            std::fprintf(stderr, "quenlock-gallery: %s is blank\n", qPrintable(fields[0]));
            ++failures;
        }
    }
    if (checked == 0) {
        std::fprintf(stderr, "quenlock-gallery: %s lists no state\n", kManifest);
        return 1;
    }
    std::printf("quenlock-gallery: %d of %d pictures good\n", checked - failures, checked);
    return failures == 0 ? 0 : 1;
}

}  // namespace
}  // namespace hearthcore::gallery

int main(int argc, char **argv) {
    using namespace hearthcore::gallery;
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
    if (argc != 2 || first.empty() || first[0] == '-') {
        std::fprintf(stderr, "usage: quenlock-gallery FOLDER | --check FOLDER | --list\n");
        return 2;
    }
    hearthcore::desktop::testApplication();
    return draw(QString::fromLocal8Bit(argv[1]));
}
