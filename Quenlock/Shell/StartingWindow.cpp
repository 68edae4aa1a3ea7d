#include "Quenlock/Shell/StartingWindow.h"

#include <QVBoxLayout>

#include "Hearthcore/Core/Foundation/Log.h"
#include "Hearthcore/Desktop/Style/Palette.h"

namespace quenlock {

using namespace hearthcore::desktop;

std::unique_ptr<QLView> StartingScreen::loadView() {
    auto root = std::make_unique<QLView>();
    root->setObjectName(QStringLiteral("startingScreen"));
    root->resize(StartingWindowController::kSize);
    auto *background = new ColoredView(root.get());
    background->setObjectName(QStringLiteral("background"));
    background->setBackgroundColor(palette::qlWindowBackgroundColor());
    title_ = new QLabel(QStringLiteral("Quenlock"), background);
    status_ = new QLabel(statusText_, background);
    status_->setWordWrap(true);
    QFont font = title_->font();
    font.setPointSizeF(28);
    font.setBold(true);
    title_->setFont(font);
    title_->setObjectName(QStringLiteral("title"));
    status_->setObjectName(QStringLiteral("status"));
    for (QLabel *label : {title_, status_}) label->setAlignment(Qt::AlignCenter);
    auto *column = new QVBoxLayout(background);
    column->addStretch(1);
    column->addWidget(title_);
    column->addWidget(status_);
    column->addStretch(1);
    auto *fill = new QVBoxLayout(root.get());
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(background);
    setContentView(background);
    return root;
}

void StartingScreen::setStatus(const QString &status) {
    statusText_ = status;
    if (status_) status_->setText(status);
}

StartingWindowController::StartingWindowController(hearthcore::SystemSleepMonitor *sleep, WindowEnvironment environment,
                                                   QString status)
    : WindowController(std::make_unique<QLWindow>(), std::move(environment)) {
    QLWindow *main = window();
    main->setObjectName(QStringLiteral("mainWindow"));
    main->setWindowTitle(QStringLiteral("Quenlock"));
    // Brought to the front again when the app is opened again or a link arrives.
    main->setProperty("restorable", true);
    main->resize(kSize);
    setFrameAutosaveName(kMainWindowAutoSaveName);
    pushViewController(std::make_shared<StartingScreen>(std::move(status)), false);
    if (sleep) registerForSleepEvents(*sleep);
}

StartingWindowController::~StartingWindowController() = default;

void StartingWindowController::showWhatsNew() {
    QL_LOG_INFO("link: the release notes wait for the helper");
}

void StartingWindowController::sync() {
    QL_LOG_INFO("link: the sync waits for the helper");
}

}  // namespace quenlock
