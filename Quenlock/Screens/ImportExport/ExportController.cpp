#include "Quenlock/Screens/ImportExport/ExportController.h"

#include <sys/stat.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QStandardPaths>
#include <QUrl>
#include <QVBoxLayout>

#include "Hearthcore/Core/Foundation/Log.h"
#include "Hearthcore/Core/Foundation/Queue.h"
#include "Hearthcore/Desktop/Style/ScreenConstants.h"
#include "Hearthcore/Desktop/Windows/Storyboard.h"
#include "Quenlock/Screens/Common/FlowLook.h"

namespace quenlock {

using hearthcore::desktop::QLButton;
using hearthcore::desktop::QLButtonStyle;
using hearthcore::desktop::QLView;
using hearthcore::screens::LockScreenController;

namespace {

constexpr int kColumnWidth = 400;
constexpr int kMascotSize = 120;
constexpr int kSpinnerSize = 32;

// The mascot with a sheet of paper under its arm; on completion the sheet carries a tick.
QByteArray mascotSvg(bool complete, bool dark) {
    const QByteArray body = dark ? "#7FB3E6" : "#3D7CC9";
    const QByteArray belly = dark ? "#D6E8F8" : "#E4EFFA";
    const QByteArray ink = dark ? "#10243A" : "#13263D";
    const QByteArray paper = dark ? "#F4F4F4" : "#FFFFFF";
    const QByteArray mark = complete ? (dark ? "#6FD28A" : "#23964A") : (dark ? "#F2B35E" : "#C9731C");
    QByteArray svg = "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 120 120'>";
    svg += "<ellipse cx='60' cy='112' rx='34' ry='5' fill='" + ink + "' opacity='0.18'/>";
    svg += "<path d='M26 104 C22 70 30 30 60 26 C90 30 98 70 94 104 Z' fill='" + body + "'/>";
    svg += "<path d='M40 100 C38 78 46 58 60 56 C74 58 82 78 80 100 Z' fill='" + belly + "'/>";
    svg += "<path d='M40 30 L34 14 L50 25 Z M80 30 L86 14 L70 25 Z' fill='" + body + "'/>";
    svg += "<circle cx='48' cy='46' r='6' fill='" + paper + "'/><circle cx='72' cy='46' r='6' fill='" + paper + "'/>";
    svg += "<circle cx='49' cy='47' r='3' fill='" + ink + "'/><circle cx='73' cy='47' r='3' fill='" + ink + "'/>";
    svg += complete ? "<path d='M50 60 Q60 68 70 60' stroke='" + ink +
                          "' stroke-width='3' fill='none' stroke-linecap='round'/>"
                    : "<path d='M52 62 L68 62' stroke='" + ink + "' stroke-width='3' stroke-linecap='round'/>";
    svg += "<g transform='rotate(-8 92 78)'><rect x='78' y='58' width='30' height='38' rx='3' fill='" + paper +
           "' stroke='" + ink + "' stroke-width='2'/>";
    if (complete) {
        svg += "<path d='M84 78 L91 85 L103 70' stroke='" + mark +
               "' stroke-width='4' fill='none' stroke-linecap='round' stroke-linejoin='round'/>";
    } else {
        svg += "<path d='M84 68 H102 M84 75 H102 M84 82 H96' stroke='" + mark + "' stroke-width='2.5'/>";
    }
    svg += "</g>";
    svg += "<path d='M84 84 C90 86 94 82 96 78' stroke='" + body +
           "' stroke-width='8' fill='none' stroke-linecap='round'/>";
    svg += "</svg>";
    return svg;
}

QString htmlWithWarning(const QString &text, const QString &part) {
    const QString colour = errorLineColor(hearthcore::desktop::isDarkMode()).name();
    const auto at = part.isEmpty() ? -1 : text.indexOf(part);
    if (at < 0) return text.toHtmlEscaped();
    return text.left(at).toHtmlEscaped() + QStringLiteral("<span style=\"color:%1; font-weight:600\">").arg(colour) +
           part.toHtmlEscaped() + QStringLiteral("</span>") + text.mid(at + part.size()).toHtmlEscaped();
}

}  // namespace

std::optional<QString> desktopDownloadsFolder() {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (folder.isEmpty()) return std::nullopt;
    if (!QFileInfo(folder).isDir()) {
        const QByteArray path = QFile::encodeName(folder);
        if (!QDir().mkpath(QFileInfo(folder).absolutePath()) ||
            (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST))
            return std::nullopt;
    }
    return QFileInfo(folder).isDir() ? std::optional<QString>(QFileInfo(folder).absoluteFilePath()) : std::nullopt;
}

void revealExportedFile(const QString &path, hearthcore::desktop::UrlOpener *urls) {
    QDBusMessage show = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    show << QStringList{QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded)} << QString();
    // Asked only of a file manager that is there: none is started for it, and the answer is not waited for.
    QDBusConnection bus = QDBusConnection::sessionBus();
    const bool present = bus.isConnected() && bus.interface() &&
                         bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.FileManager1")).value();
    if (present && bus.send(show)) return;
    if (urls) urls->open(QUrl::fromLocalFile(QFileInfo(path).absolutePath()).toString().toStdString());
}

ExportController::ExportController(ExportServices services) : services_(std::move(services)) {
    if (!services_.makeAuthentication) {
        services_.makeAuthentication = [] {
            return std::dynamic_pointer_cast<LockScreenController>(
                hearthcore::desktop::Storyboard::named("Main").initiateController(kAuthenticationControllerIdentifier));
        };
    }
    if (!services_.downloadsFolder) services_.downloadsFolder = desktopDownloadsFolder;
    if (!services_.reveal)
        services_.reveal = [urls = services_.urls](const QString &path) { revealExportedFile(path, urls); };
}

ExportController::~ExportController() {
    lifetime_.end();
}

std::unique_ptr<QLView> ExportController::loadView() {
    auto root = std::make_unique<QLView>();
    root->setObjectName("export");
    followAppearance(*root);
    root->resize(kSize);
    auto *stack = new QGridLayout(root.get());
    stack->setContentsMargins(0, 0, 0, 0);

    auto *content = new QLView(root.get());
    content->setObjectName("exportContent");
    content_ = content;
    stack->addWidget(content, 0, 0);
    auto *outer = new QVBoxLayout(content);
    outer->setContentsMargins(24, 0, 24, 24);
    outer->setSpacing(0);
    auto *spacer = new QWidget(content);
    spacer->setFixedHeight(static_cast<int>(kExportTitleDefaultTop));
    titleSpacer_ = spacer;
    outer->addWidget(spacer);

    bromImageView_ = new QLabel(content);
    bromImageView_->setObjectName("mascot");
    bromImageView_->setAccessibleName(QStringLiteral("Quenlock's mascot"));
    bromImageView_->setFixedSize(kMascotSize, kMascotSize);
    outer->addWidget(bromImageView_, 0, Qt::AlignHCenter);
    outer->addSpacing(12);

    titleLabel_ = new QLabel(content);
    titleLabel_->setObjectName("title");
    QFont titleFont = titleLabel_->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.6);
    titleFont.setBold(true);
    titleLabel_->setFont(titleFont);
    titleLabel_->setAlignment(Qt::AlignHCenter);
    outer->addWidget(titleLabel_);
    outer->addSpacing(10);

    infoLabel_ = new QLabel(content);
    infoLabel_->setObjectName("info");
    infoLabel_->setWordWrap(true);
    infoLabel_->setTextFormat(Qt::RichText);
    infoLabel_->setAlignment(Qt::AlignHCenter);
    infoLabel_->setFixedWidth(kColumnWidth);
    outer->addWidget(infoLabel_, 0, Qt::AlignHCenter);
    outer->addSpacing(14);

    exportingIndicatorContainer_ = new QWidget(content);
    exportingIndicatorContainer_->setObjectName("exportingIndicator");
    exportingIndicatorContainer_->setFixedSize(kSpinnerSize, kSpinnerSize);
    exportSpinner_ = new hearthcore::desktop::QLCircularProgressIndicator(exportingIndicatorContainer_);
    exportSpinner_->setObjectName("exportSpinner");
    exportSpinner_->setAccessibleName(QStringLiteral("Exporting"));
    exportSpinner_->setGeometry(0, 0, kSpinnerSize, kSpinnerSize);
    exportSpinner_->awake();
    outer->addWidget(exportingIndicatorContainer_, 0, Qt::AlignHCenter);
    outer->addStretch();

    auto *buttons = new QHBoxLayout();
    buttons->setSpacing(10);
    buttons->addStretch();
    closeButton_ = new QLButton(QLButtonStyle::secondary, QStringLiteral("Close"), {}, content);
    closeButton_->setObjectName("close");
    buttons->addWidget(closeButton_);
    actionButton_ = new QLButton(QLButtonStyle::primary, QString(), {}, content);
    actionButton_->setObjectName("action");
    actionButton_->setAutoDefault(true);
    actionButton_->setDefault(true);
    buttons->addWidget(actionButton_);
    buttons->addStretch();
    outer->addLayout(buttons);
    QWidget::setTabOrder(closeButton_, actionButton_);
    connect(actionButton_, &QLButton::clicked, this, [this] { actionButtonPressed(); });
    connect(closeButton_, &QLButton::clicked, this, [this] { closeButtonPressed(); });
    setContentView(root.get());
    return root;
}

void ExportController::viewDidLoad() {
    ViewController::viewDidLoad();
    stage_ = ExportStage::authentication;
    scheduleStageUpdate();
    // The export view is made ready behind the lock screen.
    updateForStage(ExportStage::intro);
}

void ExportController::setStage(ExportStage stage) {
    stage_ = stage;
    scheduleStageUpdate();
}

void ExportController::scheduleStageUpdate() {
    std::weak_ptr<bool> alive = lifetime_.token();
    hearthcore::Queue::main()->async([this, alive] {
        if (!alive.expired() && !closed_) updateForStage(stage_);
    });
}

void ExportController::setMascot(bool complete) {
    const qreal ratio = bromImageView_->devicePixelRatioF();
    QImage image =
        svgImage(mascotSvg(complete, hearthcore::desktop::isDarkMode()), QSize(kMascotSize, kMascotSize), ratio);
    bromImageView_->setPixmap(QPixmap::fromImage(image));
    bromImageView_->setProperty("mascot", complete ? "export_complete_brom" : "export_brom");
}

void ExportController::updateForStage(ExportStage stage) {
    if (!isViewLoaded()) return;
    if (stage == ExportStage::authentication) {
        showAuthentication();
        return;
    }
    content_->show();
    const ExportStageLook look = exportStageLook(stage, failure_);
    titleLabel_->setText(look.title);
    titleLabel_->setAccessibleName(look.title);
    infoLabel_->setText(look.info);
    infoLabel_->setAccessibleName(look.info);
    if (!look.infoHidden()) infoLabel_->setText(htmlWithWarning(look.info, look.warningPart));
    infoLabel_->setVisible(!look.infoHidden());
    titleTop_ = look.titleTop;
    titleSpacer_->setFixedHeight(static_cast<int>(look.titleTop));
    setMascot(look.completeMascot);
    closeButton_->setVisible(look.closeShown);
    actionButton_->setText(look.actionTitle);
    actionButton_->setAccessibleName(look.actionEnabled() ? look.actionTitle : QStringLiteral("Exporting"));
    actionButton_->setEnabled(look.actionEnabled());
    actionButton_->setMinimumWidth(static_cast<int>(look.actionWidth));
    exportingIndicatorContainer_->setVisible(look.spinnerShown);
    if (look.spinnerShown) {
        exportSpinner_->show();
        exportSpinner_->startAnimation();
    } else {
        exportSpinner_->stopAnimation();
    }
    if (look.actionEnabled() && viewIfLoaded()->window() && viewIfLoaded()->window()->isVisible())
        actionButton_->setFocus(Qt::OtherFocusReason);
}

void ExportController::showAuthentication() {
    if (authenticationController_ || closed_) return;
    auto lock = services_.makeAuthentication ? services_.makeAuthentication() : nullptr;
    if (!lock) {
        QL_LOG_ERROR("the export has no authentication screen");
        return;
    }
    lock->authenticateOnly = true;
    authenticationController_ = lock;
    QWidget *lockView = lock->view();
    content_->hide();
    if (auto *stack = qobject_cast<QGridLayout *>(viewIfLoaded()->layout())) stack->addWidget(lockView, 0, 0);
    lockView->show();
    lockView->raise();
    lock->viewDidAppear();
    std::weak_ptr<bool> alive = lifetime_.token();
    lock->onSuccessfulLogin([this, alive](hearthcore::desktop::QLViewController &) {
        if (alive.expired()) return;
        removeAuthentication();
        if (std::exchange(resumeAfterAuthentication_, false)) {
            startExport();
        } else {
            setStage(ExportStage::intro);
        }
    });
    lock->onCancelLogin([this, alive](hearthcore::desktop::QLViewController &) {
        if (alive.expired()) return;
        requestClose();
        removeAuthentication();
    });
}

void ExportController::removeAuthentication() {
    auto lock = std::exchange(authenticationController_, nullptr);
    if (!lock) return;
    // The screen is released on the next turn: its own callback may still be on the stack.
    if (QWidget *lockView = lock->viewIfLoaded()) {
        lockView->hide();
        lockView->setParent(nullptr);
    }
    hearthcore::Queue::main()->async([lock] {});
}

void ExportController::actionButtonPressed() {
    switch (stage_) {
        case ExportStage::intro:
        case ExportStage::exportFailed:
            startExport();
            break;
        case ExportStage::exportComplete:
            requestClose();
            break;
        case ExportStage::authentication:
        case ExportStage::exporting:
            break;
    }
}

void ExportController::closeButtonPressed() {
    requestClose();
}

void ExportController::requestClose() {
    if (closeRequested_) closeRequested_();
}

void ExportController::startExport() {
    if (closed_) return;
    setStage(ExportStage::exporting);
    const std::optional<QString> folder = services_.downloadsFolder();
    if (!folder || !services_.exportService) {
        failed(ExportFailure::noFolder);
        return;
    }
    exportTo(*folder, 1);
}

void ExportController::exportTo(const QString &folder, int from) {
    const auto number = freeExportNameNumber(folder, from, [](const QString &path) {
        struct stat st {};
        return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
    });
    if (!number) {
        QL_LOG_ERROR("export: every name in the Downloads folder is taken");
        failed(ExportFailure::general);
        return;
    }
    const QString path = QDir(folder).filePath(exportFileName(*number));
    std::weak_ptr<bool> alive = lifetime_.token();
    services_.exportService->exportToFilePath(path.toStdString())
        .onComplete(hearthcore::ExecutionContext(hearthcore::Queue::main()),
                    [this, alive, path, folder, number = *number](const hearthcore::Result<std::string> &result) {
                        if (alive.expired() || closed_) {
                            endedAfterClose(path, result);
                            return;
                        }
                        exportFinished(path, folder, number, result);
                    });
}

void ExportController::endedAfterClose(const QString &path, const hearthcore::Result<std::string> &result) {
    // The user never saw this export complete: what it wrote is not left behind.
    const bool removed = result.isSuccess() && QFile::remove(path);
    QL_LOG_INFO("an export ended after its window closed{}", removed ? "; its file was removed" : "");
}

void ExportController::exportFinished(const QString &path, const QString &folder, int number,
                                      const hearthcore::Result<std::string> &result) {
    switch (exportOutcomeOf(result)) {
        case ExportOutcome::complete:
            exportedPath_ = path;
            setStage(ExportStage::exportComplete);
            if (services_.reveal) services_.reveal(path);
            return;
        case ExportOutcome::nameTaken:
            exportTo(folder, number + 1);
            return;
        case ExportOutcome::passwordAgain:
            resumeAfterAuthentication_ = true;
            setStage(ExportStage::authentication);
            return;
        case ExportOutcome::failed:
            QL_LOG_ERROR("export failed: {}", result.error().toDescriptiveString().value_or(result.error().name()));
            failed(exportFailureOf(result.error()));
            return;
    }
}

void ExportController::failed(ExportFailure failure) {
    failure_ = failure;
    setStage(ExportStage::exportFailed);
}

void ExportController::windowWillClose() {
    if (closed_) return;
    closed_ = true;
    removeAuthentication();
    if (stage_ == ExportStage::exporting && services_.exportService) services_.exportService->cancelExport();
}

// ---- the window

std::shared_ptr<ExportWindowController> ExportWindowController::create(ExportServices services,
                                                                       Environment environment) {
    auto root = std::make_shared<ExportController>(std::move(services));
    std::shared_ptr<ExportWindowController> controller(new ExportWindowController(root, std::move(environment)));
    QPointer<ExportWindowController> guarded(controller.get());
    root->onCloseRequested([guarded] {
        // Asked from a button or a callback of a screen the closing releases: not inside it.
        hearthcore::Queue::main()->async([guarded] {
            if (!guarded) return;
            if (SubWindow *window = guarded->subWindow()) window->close();
        });
    });
    return controller;
}

ExportWindowController::ExportWindowController(const std::shared_ptr<ExportController> &root, Environment environment)
    : SubWindowController(root, QStringLiteral("Export"), std::move(environment)), export_(root) {
    if (window()) window()->setObjectName("exportWindow");
}

void ExportWindowController::showModal(QWidget *owner, hearthcore::desktop::WindowSystem *windows) {
    show(owner, true, windows);
}

void ExportWindowController::windowWillClose(hearthcore::desktop::QLWindow &window) {
    export_->windowWillClose();
    SubWindowController::windowWillClose(window);
}

}  // namespace quenlock
