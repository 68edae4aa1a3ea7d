// Camera frames for the end-to-end tests: "quenlock-e2e-qr-frames FOLDER NAME TEXT [NAME TEXT ...]" writes, for
// each pair, FOLDER/NAME.png: a 640 × 480 picture of a desk with a card holding the QR code of TEXT, drawn by the
// app's own QR writer. The app reads such a folder as its camera when QUENLOCK_CAMERA_FRAMES names it.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cstdio>
#include <string>

#include "Hearthcore/Desktop/Text/TextAdditions.h"

int main(int argc, char **argv) {
    if (argc < 4 || argc % 2 != 0) {
        std::fprintf(stderr, "usage: %s FOLDER NAME TEXT [NAME TEXT ...]\n", argv[0]);
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString folder = QString::fromLocal8Bit(argv[1]);
    for (int i = 2; i + 1 < argc; i += 2) {
        QImage frame(640, 480, QImage::Format_RGB32);
        frame.fill(QColor(0x8a, 0x93, 0x9b));
        QPainter painter(&frame);
        painter.fillRect(QRect(40, 300, 220, 160), QColor(0x5c, 0x4a, 0x3f));
        painter.fillRect(QRect(154, 74, 332, 332), Qt::white);
        const auto qr = hearthcore::desktop::qrCodeImage(QString::fromUtf8(argv[i + 1]), {300, 300});
        if (!qr) {
            std::fprintf(stderr, "no QR code for %s\n", argv[i]);
            return 1;
        }
        painter.drawImage(170, 90, *qr);
        painter.end();
        const QString file = folder + "/" + QString::fromLocal8Bit(argv[i]) + ".png";
        if (!frame.save(file)) {
            std::fprintf(stderr, "could not write %s\n", file.toLocal8Bit().constData());
            return 1;
        }
    }
    return 0;
}
