#include "Hearthcore/Desktop/System/QtPasteboard.h"

#include <QByteArray>
#include <QClipboard>
#include <QGuiApplication>
#include <QMetaObject>
#include <QMimeData>
#include <QString>
#include <QThread>

namespace hearthcore::desktop {

QtPasteboard::QtPasteboard(QClipboard *clipboard) : clipboard_(clipboard ? clipboard : QGuiApplication::clipboard()) {}

void QtPasteboard::onGuiThread(const std::function<void()> &work) const {
    if (QThread::currentThread() == clipboard_->thread()) {
        work();
    } else {
        QMetaObject::invokeMethod(clipboard_, work, Qt::BlockingQueuedConnection);
    }
}

void QtPasteboard::clearContents() {
    onGuiThread([this] { clipboard_->clear(QClipboard::Clipboard); });
}

bool QtPasteboard::write(const std::vector<PasteboardEntry> &entries) {
    onGuiThread([this, &entries] {
        auto *data = new QMimeData;  // the clipboard takes ownership
        for (const auto &entry : entries) {
            data->setData(QString::fromStdString(entry.type),
                          QByteArray(reinterpret_cast<const char *>(entry.bytes.data()),
                                     static_cast<qsizetype>(entry.bytes.size())));
        }
        clipboard_->setMimeData(data, QClipboard::Clipboard);
    });
    return true;
}

std::optional<std::vector<std::uint8_t>> QtPasteboard::read(std::string_view type) const {
    std::optional<std::vector<std::uint8_t>> bytes;
    onGuiThread([this, type, &bytes] {
        const QMimeData *data = clipboard_->mimeData(QClipboard::Clipboard);
        const QString format = QString::fromUtf8(type.data(), static_cast<qsizetype>(type.size()));
        if (!data || !data->hasFormat(format)) return;
        const QByteArray content = data->data(format);
        bytes.emplace(content.begin(), content.end());
    });
    return bytes;
}

}  // namespace hearthcore::desktop
