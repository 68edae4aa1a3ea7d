#include "StartingWindow.h"

#include <QVBoxLayout>

#include "Core/Foundation/Log.h"
#include "Desktop/Palette.h"

namespace quenlock {

using namespace hearthcore::desktop;

StartingWindow::StartingWindow(QWidget *parent)
    : QWidget(parent, Qt::Window),
      background_(new ColoredView(this)),
      title_(new QLabel(QStringLiteral("Quenlock"), background_)),
      status_(new QLabel(QStringLiteral("Starting…"), background_)) {
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(QStringLiteral("Quenlock"));
    // Brought to the front again when the app is opened again or a link arrives.
    setProperty("restorable", true);
    resize(kSize);
    setMinimumSize(480, 360);

    background_->setObjectName(QStringLiteral("background"));
    background_->setBackgroundColor(palette::qlWindowBackgroundColor());
    QFont font = title_->font();
    font.setPointSizeF(28);
    font.setBold(true);
    title_->setFont(font);
    title_->setObjectName(QStringLiteral("title"));
    status_->setObjectName(QStringLiteral("status"));
    for (QLabel *label : {title_, status_}) label->setAlignment(Qt::AlignCenter);

    auto *column = new QVBoxLayout(background_);
    column->addStretch(1);
    column->addWidget(title_);
    column->addWidget(status_);
    column->addStretch(1);
    auto *fill = new QVBoxLayout(this);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(background_);
}

StartingWindow::~StartingWindow() = default;

void StartingWindow::showWhatsNew() { QL_LOG_INFO("link: the release notes wait for the helper"); }

void StartingWindow::sync() { QL_LOG_INFO("link: the sync waits for the helper"); }

}  // namespace quenlock
