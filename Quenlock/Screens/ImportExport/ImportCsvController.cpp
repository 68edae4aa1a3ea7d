#include "Quenlock/Screens/ImportExport/ImportCsvController.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QMimeData>
#include <QPainter>
#include <QStandardPaths>
#include <QVBoxLayout>
#include <cmath>

#include "Hearthcore/Desktop/Style/ScreenConstants.h"
#include "Hearthcore/Screens/Common/Localized.h"
#include "Quenlock/Screens/Common/FlowLook.h"

namespace quenlock {

using hearthcore::desktop::QLButton;
using hearthcore::desktop::QLButtonStyle;
using hearthcore::desktop::QLView;
using hearthcore::screens::localized;

namespace {

QColor accentColor(bool dark) {
    return dark ? QColor("#5AA9FF") : QColor("#0A5FC2");
}

}  // namespace

ImportCsvControllerDelegate::~ImportCsvControllerDelegate() = default;

CsvLoadingSpinner::CsvLoadingSpinner(QWidget *parent) : QWidget(parent) {
    setObjectName("csvLoadingSpinner");
    setAccessibleName(localized(QStringLiteral("Reading the file")));
    setMinimumSize(sizeHint());
    rotation_.setStartValue(0.0);
    rotation_.setEndValue(360.0);
    rotation_.setDuration(500);
    rotation_.setLoopCount(-1);
    connect(&rotation_, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        angle_ = value.toReal();
        update();
    });
    hide();
}

void CsvLoadingSpinner::startSpinning() {
    show();
    error_ = false;
    spinning_ = true;
    angle_ = 0;
    rotation_.start();
    setAccessibleName(localized(QStringLiteral("Reading the file")));
    update();
}

void CsvLoadingSpinner::showError() {
    show();
    rotation_.stop();
    spinning_ = false;
    error_ = true;
    setAccessibleName(localized(QStringLiteral("The file could not be read")));
    // One sideways shake of half a second, back where it was.
    if (!shake_) {
        shake_ = new QPropertyAnimation(this, "pos", this);
        shake_->setDuration(500);
    }
    shake_->stop();
    const QPoint at = pos();
    shake_->setKeyValueAt(0, at);
    shake_->setKeyValueAt(0.16666, at + QPoint(20, 0));
    shake_->setKeyValueAt(0.5, at - QPoint(20, 0));
    shake_->setKeyValueAt(0.83333, at + QPoint(20, 0));
    shake_->setKeyValueAt(1, at);
    shake_->start();
    update();
}

void CsvLoadingSpinner::stop() {
    rotation_.stop();
    spinning_ = false;
    hide();
}

void CsvLoadingSpinner::hideEvent(QHideEvent *event) {
    rotation_.stop();
    spinning_ = false;
    QWidget::hideEvent(event);
}

void CsvLoadingSpinner::paintEvent(QPaintEvent *) {
    const bool dark = hearthcore::desktop::isDarkMode();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(8, 8, -8, -8);
    const QPointF centre = box.center();
    if (spinning_) {
        // The ring: an arc fading from the accent colour, turned by the animation.
        QConicalGradient gradient(centre, -angle_);
        QColor accent = accentColor(dark);
        gradient.setColorAt(0, accent);
        accent.setAlpha(0);
        gradient.setColorAt(0.8, accent);
        painter.setPen(QPen(QBrush(gradient), 6, Qt::SolidLine, Qt::RoundCap));
        painter.drawEllipse(box.adjusted(3, 3, -3, -3));
    }
    // The file: a page with a folded corner and "CSV" on it.
    const QColor ink = dark ? QColor("#ECECEC") : QColor("#1D1D1F");
    const QRectF page(centre.x() - 17, centre.y() - 22, 34, 44);
    QPainterPath outline;
    outline.moveTo(page.topLeft());
    outline.lineTo(page.right() - 10, page.top());
    outline.lineTo(page.right(), page.top() + 10);
    outline.lineTo(page.bottomRight());
    outline.lineTo(page.bottomLeft());
    outline.closeSubpath();
    painter.setPen(QPen(ink, 2));
    painter.setBrush(dark ? QColor("#2B2B2B") : QColor("#FFFFFF"));
    painter.drawPath(outline);
    QFont font = painter.font();
    font.setPixelSize(10);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(page.adjusted(0, 12, 0, 0), Qt::AlignHCenter | Qt::AlignVCenter, QStringLiteral("CSV"));
    if (error_) {
        const QColor red = errorLineColor(dark);
        const QRectF mark(page.right() - 6, page.bottom() - 14, 20, 20);
        painter.setPen(Qt::NoPen);
        painter.setBrush(red);
        painter.drawEllipse(mark);
        painter.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(mark.center() + QPointF(-4, -4), mark.center() + QPointF(4, 4));
        painter.drawLine(mark.center() + QPointF(4, -4), mark.center() + QPointF(-4, 4));
    }
}

DragDropBox::DragDropBox(QWidget *parent) : QFrame(parent) {
    setObjectName("dragDropArea");
    setAccessibleName(localized(QStringLiteral("Drop your CSV file here")));
    setAcceptDrops(true);
    setMinimumSize(420, 170);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->addStretch();
    mainLabel_ = new QLabel(localized(QStringLiteral("Drag and drop your CSV file here")), this);
    mainLabel_->setObjectName("dropMain");
    mainLabel_->setAlignment(Qt::AlignHCenter);
    layout->addWidget(mainLabel_);
    browseButton_ =
        new QLButton(QLButtonStyle::transparentBordered, localized(QStringLiteral("or Browse for CSV file")), {}, this);
    browseButton_->setObjectName("browse");
    browseButton_->setAcceptDrops(false);
    layout->addWidget(browseButton_, 0, Qt::AlignHCenter);
    dropLabel_ = new QLabel(localized(QStringLiteral("Drop it!")), this);
    dropLabel_->setObjectName("dropHere");
    dropLabel_->setAlignment(Qt::AlignHCenter);
    QFont big = dropLabel_->font();
    big.setPointSizeF(big.pointSizeF() * 1.4);
    big.setBold(true);
    dropLabel_->setFont(big);
    dropLabel_->hide();
    layout->addWidget(dropLabel_);
    layout->addStretch();
    chooseFile = chooseCsvFile;
    connect(browseButton_, &QLButton::clicked, this, [this] { browseForFile(); });
}

void DragDropBox::setReceivingDrag(bool on) {
    if (receivingDrag_ == on) return;
    receivingDrag_ = on;
    mainLabel_->setVisible(!on);
    browseButton_->setVisible(!on);
    dropLabel_->setVisible(on);
    update();
    emit receivingDragChanged(on);
}

void DragDropBox::dragEnterEvent(QDragEnterEvent *event) {
    const bool accepted = event->mimeData()->hasUrls() && csvFileFromDrop(event->mimeData()->urls());
    setReceivingDrag(accepted);
    if (accepted) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void DragDropBox::dragLeaveEvent(QDragLeaveEvent *) {
    setReceivingDrag(false);
}

void DragDropBox::dropEvent(QDropEvent *event) {
    setReceivingDrag(false);
    const auto path = event->mimeData()->hasUrls() ? csvFileFromDrop(event->mimeData()->urls()) : std::nullopt;
    if (!path) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    emit fileReceived(*path);
}

void DragDropBox::browseForFile() {
    if (!chooseFile) return;
    if (auto path = chooseFile(window())) emit fileReceived(*path);
}

void DragDropBox::paintEvent(QPaintEvent *) {
    const bool dark = hearthcore::desktop::isDarkMode();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor fill = receivingDrag_ ? (dark ? QColor("#1F3550") : QColor("#E3EEFB"))
                                       : (dark ? QColor("#262626") : QColor("#FAFAFA"));
    const QColor border = receivingDrag_ ? accentColor(dark) : (dark ? QColor("#8A8A8A") : QColor("#8E8E93"));
    const QRectF box = QRectF(rect()).adjusted(2, 2, -2, -2);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(box, 8, 8);
    QPen pen(border, 3);
    pen.setDashPattern({10.0 / 3, 5.0 / 3});
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(box, 8, 8);
}

std::optional<QString> chooseCsvFile(QWidget *parent) {
    const QString title = localized(QStringLiteral("Select your exported CSV file."));
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    const QString path =
        QFileDialog::getOpenFileName(parent, title, folder, localized(QStringLiteral("CSV files (*.csv *.CSV)")));
    if (path.isEmpty() || !isAcceptedCsvPath(path)) return std::nullopt;
    return QFileInfo(path).absoluteFilePath();
}

ImportCsvController::ImportCsvController() = default;
ImportCsvController::~ImportCsvController() = default;

std::unique_ptr<QLView> ImportCsvController::loadView() {
    auto root = std::make_unique<QLView>();
    root->setObjectName("importCsv");
    followAppearance(*root);
    root->resize(kSize);
    const auto [content, column, layout] = centredColumn(*root, 460);

    mainLabel_ = new QLabel(column);
    mainLabel_->setObjectName("main");
    QFont headerFont = mainLabel_->font();
    headerFont.setPointSizeF(headerFont.pointSizeF() * 1.6);
    headerFont.setBold(true);
    mainLabel_->setFont(headerFont);
    mainLabel_->setAlignment(Qt::AlignHCenter);
    layout->addWidget(mainLabel_);
    layout->addSpacing(8);
    subLabel_ = new QLabel(column);
    subLabel_->setObjectName("sub");
    subLabel_->setWordWrap(true);
    subLabel_->setAlignment(Qt::AlignHCenter);
    layout->addWidget(subLabel_);
    errorLabel_ = new QLabel(column);
    errorLabel_->setObjectName("error");
    styleErrorLine(*errorLabel_);
    errorLabel_->setAlignment(Qt::AlignHCenter);
    layout->addWidget(errorLabel_);
    layout->addSpacing(16);

    dragDropArea_ = new DragDropBox(column);
    layout->addWidget(dragDropArea_);
    spinner_ = new CsvLoadingSpinner(column);
    layout->addWidget(spinner_, 0, Qt::AlignHCenter);
    layout->addSpacing(12);

    howToExportLabel_ = new QLabel(
        localized(QStringLiteral("Most password managers export a CSV file from their settings or their File menu.")),
        column);
    howToExportLabel_->setObjectName("howToExport");
    howToExportLabel_->setWordWrap(true);
    howToExportLabel_->setAlignment(Qt::AlignHCenter);
    layout->addWidget(howToExportLabel_);
    layout->addSpacing(16);

    auto *buttons = new QHBoxLayout;
    backButton_ = new QLButton(QLButtonStyle::secondary, localized(QStringLiteral("Back")), {}, column);
    backButton_->setObjectName("back");
    tryAgainButton_ = new QLButton(QLButtonStyle::primary, localized(QStringLiteral("Try Again")), {}, column);
    tryAgainButton_->setObjectName("tryAgain");
    tryAgainButton_->setDefault(true);
    skipButton_ = new QLButton(QLButtonStyle::transparent, localized(QStringLiteral("Skip")), {}, column);
    skipButton_->setObjectName("skip");
    buttons->addWidget(backButton_);
    buttons->addStretch();
    buttons->addWidget(skipButton_);
    buttons->addWidget(tryAgainButton_);
    layout->addLayout(buttons);
    layout->addStretch();

    QWidget::setTabOrder(dragDropArea_->browseButton(), backButton_);
    QWidget::setTabOrder(backButton_, skipButton_);
    QWidget::setTabOrder(skipButton_, tryAgainButton_);
    connect(backButton_, &QLButton::clicked, this, [this] { backPressed(); });
    connect(skipButton_, &QLButton::clicked, this, [this] { skipPressed(); });
    connect(tryAgainButton_, &QLButton::clicked, this, [this] { tryAgainPressed(); });
    connect(dragDropArea_, &DragDropBox::fileReceived, this, [this](const QString &path) { receiveFile(path); });
    setContentView(content);
    return root;
}

void ImportCsvController::viewDidLoad() {
    ViewController::viewDidLoad();
    showInitialState();
}

void ImportCsvController::apply(CsvStepState state, const std::optional<hearthcore::SharedError> &error) {
    state_ = state;
    if (!isViewLoaded()) return;
    const CsvStepLook look = csvStepLook(state, onboarding, error);
    dragDropArea_->setVisible(look.dropAreaShown);
    if (!look.spinnerShown)
        spinner_->stop();
    else if (look.spinnerError)
        spinner_->showError();
    else
        spinner_->startSpinning();
    tryAgainButton_->setVisible(look.tryAgainShown);
    skipButton_->setVisible(look.skipShown);
    howToExportLabel_->setVisible(look.howToExportShown);
    backButton_->setVisible(look.backShown);
    mainLabel_->setText(look.mainText);
    mainLabel_->setAccessibleName(look.mainText);
    QLabel *shown = look.subTextIsError ? errorLabel_.data() : subLabel_.data();
    QLabel *hidden = look.subTextIsError ? subLabel_.data() : errorLabel_.data();
    shown->setText(look.subText);
    shown->setAccessibleName(look.subText);
    shown->setVisible(!look.subText.isEmpty());
    hidden->hide();
    if (look.tryAgainShown) tryAgainButton_->setFocus(Qt::OtherFocusReason);
}

void ImportCsvController::showInitialState() {
    apply(CsvStepState::initial, std::nullopt);
}

void ImportCsvController::showInvalidFileState(const hearthcore::SharedError &error) {
    apply(CsvStepState::invalidFile, error);
}

void ImportCsvController::receiveFile(const QString &path) {
    if (state_ == CsvStepState::loading) return;
    apply(CsvStepState::loading, std::nullopt);
    if (auto *next = delegate()) next->importCsvControllerDidReceiveFile(*this, path);
}

void ImportCsvController::backPressed() {
    if (state_ == CsvStepState::loading) return;
    if (auto *next = delegate()) next->importCsvControllerDidGoBack(*this);
}

void ImportCsvController::skipPressed() {
    if (auto *next = delegate()) next->importCsvControllerDidSkip(*this);
}

void ImportCsvController::tryAgainPressed() {
    showInitialState();
}

}  // namespace quenlock
