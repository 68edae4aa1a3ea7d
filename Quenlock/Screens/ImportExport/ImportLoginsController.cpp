#include "Quenlock/Screens/ImportExport/ImportLoginsController.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <mutex>

#include "Hearthcore/Core/Foundation/Queue.h"
#include "Hearthcore/Desktop/Style/ScreenConstants.h"
#include "Hearthcore/Desktop/System/Runtime.h"
#include "Hearthcore/Screens/Common/Localized.h"
#include "Quenlock/Screens/Common/FlowLook.h"

namespace quenlock {

using hearthcore::UnimportedItemPtr;
using hearthcore::desktop::QLButton;
using hearthcore::desktop::QLButtonStyle;
using hearthcore::desktop::QLView;
using hearthcore::screens::localized;

namespace {

QColor warningColor(bool dark) {
    return dark ? QColor("#FFB454") : QColor("#A64B00");
}

// The info cell's picture: a ring with an "i", or with a "!" in the warning colour for a row cut short.
QIcon infoIcon(bool warning) {
    const bool dark = hearthcore::desktop::isDarkMode();
    QPixmap pixmap(QSize(32, 32));
    pixmap.setDevicePixelRatio(2.0);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor color = warning ? warningColor(dark) : (dark ? QColor("#BBBBBB") : QColor("#5A5A5F"));
    painter.setPen(QPen(color, 1.5));
    painter.drawEllipse(QRectF(1.5, 1.5, 13, 13));
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    if (warning) {
        painter.drawRoundedRect(QRectF(7.2, 4.2, 1.6, 5.2), 0.8, 0.8);
        painter.drawEllipse(QRectF(7.1, 10.6, 1.8, 1.8));
    } else {
        painter.drawEllipse(QRectF(7.1, 4.0, 1.8, 1.8));
        painter.drawRoundedRect(QRectF(7.2, 6.8, 1.6, 5.4), 0.8, 0.8);
    }
    return QIcon(pixmap);
}

// What the source's rows and the vault's items were when the preload ended; written off the main thread.
struct Preloaded {
    std::mutex mutex;
    std::vector<UnimportedItemPtr> rows;
    std::vector<hearthcore::VaultItemPtr> vault;
};

}  // namespace

ImportLoginsControllerDelegate::~ImportLoginsControllerDelegate() = default;

ImportRowsModel::ImportRowsModel(ImportReviewPresenter &presenter, QObject *parent)
    : QAbstractTableModel(parent), presenter_(presenter) {}

int ImportRowsModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : static_cast<int>(presenter_.rowCount());
}

int ImportRowsModel::columnCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : 4;
}

QVariant ImportRowsModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || static_cast<size_t>(index.row()) >= presenter_.rowCount()) return {};
    const auto &row = *presenter_.rows()[static_cast<size_t>(index.row())];
    const bool existing = presenter_.isExisting(static_cast<size_t>(index.row()));
    switch (index.column()) {
        case siteColumn:
            if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return QString::fromStdString(row.name());
            if (role == Qt::CheckStateRole) return row.isChecked() ? Qt::Checked : Qt::Unchecked;
            break;
        case typeColumn:
            if (role == Qt::DisplayRole) {
                const QString type = importRowTypeText(row);
                return existing ? localized(QStringLiteral("%1 (in your vault)")).arg(type) : type;
            }
            break;
        case sourceColumn:
            if (role == Qt::DisplayRole) return importRowSourceText(row);
            break;
        case infoColumn:
            if (role == Qt::DecorationRole) return infoIcon(row.showWarning());
            if (role == Qt::AccessibleTextRole || role == Qt::ToolTipRole)
                return row.showWarning() ? importWarningText() : localized(QStringLiteral("Details"));
            break;
        default:
            break;
    }
    return {};
}

QVariant ImportRowsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    switch (section) {
        case siteColumn:
            return localized(QStringLiteral("Name"));
        case typeColumn:
            return localized(QStringLiteral("Type"));
        case sourceColumn:
            return localized(QStringLiteral("Source"));
        case infoColumn:
            return localized(QStringLiteral("Info"));
        default:
            return {};
    }
}

Qt::ItemFlags ImportRowsModel::flags(const QModelIndex &index) const {
    Qt::ItemFlags flags = Qt::ItemIsEnabled;
    if (index.column() == siteColumn && presenter_.editable()) flags |= Qt::ItemIsUserCheckable;
    return flags;
}

bool ImportRowsModel::setData(const QModelIndex &index, const QVariant &value, int role) {
    if (role != Qt::CheckStateRole || index.column() != siteColumn || !presenter_.editable()) return false;
    const bool on = value.toInt() == Qt::Checked;
    presenter_.toggleRow(static_cast<size_t>(index.row()), on);
    emit dataChanged(index, index, {Qt::CheckStateRole});
    emit rowToggled(index.row(), on);
    return true;
}

void ImportRowsModel::refresh() {
    beginResetModel();
    endResetModel();
}

ImportLoginsInfoView::ImportLoginsInfoView(QWidget *parent) : QFrame(parent) {
    setObjectName("importItemDetails");
    setFrameShape(QFrame::StyledPanel);
    setAccessibleName(localized(QStringLiteral("Item details")));
    setAutoFillBackground(true);
    setFixedWidth(kPopoverWidth);
    new QGridLayout(this);
}

void ImportLoginsInfoView::showDetails(const hearthcore::UnimportedItem &row, bool existing) {
    auto *grid = static_cast<QGridLayout *>(layout());
    while (QLayoutItem *item = grid->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    grid->setContentsMargins(25, 13, 9, 17);
    grid->setHorizontalSpacing(5);
    grid->setVerticalSpacing(4);
    grid->setColumnMinimumWidth(0, 80);
    int line = 0;
    for (const auto &detail : importDetailRows(row)) {
        auto *label = new QLabel(detail.label, this);
        QFont bold = label->font();
        bold.setWeight(QFont::DemiBold);
        label->setFont(bold);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        auto *value = new QLabel(this);
        value->setObjectName(QStringLiteral("detailValue"));
        value->setTextFormat(Qt::PlainText);
        value->setAccessibleName(detail.label + QLatin1Char(' ') + detail.value);
        // Wrapped to its lines, the last one cut at its end.
        const QFontMetrics metrics(value->font());
        QStringList shown;
        QString rest = detail.value;
        for (int i = 0; i < detail.maxLines && !rest.isEmpty(); ++i) {
            const int newline = rest.indexOf(QLatin1Char('\n'));
            QString piece = newline >= 0 ? rest.left(newline) : rest;
            rest = newline >= 0 ? rest.mid(newline + 1) : QString();
            if (i == detail.maxLines - 1 && !rest.isEmpty()) piece += QStringLiteral(" …");
            shown << metrics.elidedText(piece, Qt::ElideRight, 191);
        }
        value->setText(shown.join(QLatin1Char('\n')));
        grid->addWidget(label, line, 0, Qt::AlignTop);
        grid->addWidget(value, line, 1, Qt::AlignTop);
        ++line;
    }
    const auto note = [&](const QString &text, bool warning) {
        auto *label = new QLabel(QStringLiteral("• ") + text, this);
        label->setWordWrap(true);
        if (warning) {
            QPalette palette = label->palette();
            palette.setColor(QPalette::WindowText, warningColor(hearthcore::desktop::isDarkMode()));
            label->setPalette(palette);
        }
        grid->addWidget(label, line++, 0, 1, 2);
    };
    if (row.showWarning()) note(importWarningText(), true);
    if (existing)
        note(localized(QStringLiteral("An item with this name is already in your vault, so this row is not ticked.")),
             false);
    adjustSize();
}

ImportLoginsController::ImportLoginsController(ImportServices services) : services_(std::move(services)) {
    closeTimer_.setSingleShot(true);
    closeTimer_.setInterval(100);
    connect(&closeTimer_, &QTimer::timeout, this, [this] { closePopover(); });
}

ImportLoginsController::~ImportLoginsController() {
    lifetime_.end();
    delete popover_;
}

hearthcore::Future<hearthcore::Unit> ImportLoginsController::preloadItems(
    const hearthcore::Future<std::vector<UnimportedItemPtr>> &items, int delayMs) {
    auto preloaded = std::make_shared<Preloaded>();
    auto vault = services_.vault ? services_.vault->getVaultItems()
                                 : hearthcore::Future<std::vector<hearthcore::VaultItemPtr>>::succeeded({});
    // The rows are handed on once the vault's list is in too; a vault that cannot list only means no row is
    // found to be there already.
    hearthcore::Promise<std::vector<UnimportedItemPtr>> gathered;
    items.onComplete(
        hearthcore::ExecutionContext::immediate(),
        [gathered, vault, preloaded](const hearthcore::Result<std::vector<UnimportedItemPtr>> &r) mutable {
            if (r.hasError()) {
                gathered.complete(r);
                return;
            }
            vault.onComplete(
                hearthcore::ExecutionContext::immediate(),
                [gathered, r, preloaded](const hearthcore::Result<std::vector<hearthcore::VaultItemPtr>> &v) mutable {
                    if (v.isSuccess()) {
                        std::lock_guard lock(preloaded->mutex);
                        preloaded->vault = v.value();
                    }
                    gathered.complete(r);
                });
        });
    auto done = preloadImportItems(
        gathered.future(), delayMs,
        [preloaded](std::vector<UnimportedItemPtr> rows) {
            std::lock_guard lock(preloaded->mutex);
            preloaded->rows = std::move(rows);
        },
        hearthcore::desktop::uiClock());
    // Taken on the main thread, before the caller (which registers after this) shows the screen.
    hearthcore::Promise<hearthcore::Unit> shown;
    done.onComplete(
        hearthcore::ExecutionContext(hearthcore::Queue::main()),
        [this, alive = lifetime_.token(), preloaded, shown](const hearthcore::Result<hearthcore::Unit> &r) mutable {
            if (!alive.expired()) {
                std::lock_guard lock(preloaded->mutex);
                preloadedItems_ = std::move(preloaded->rows);
                vaultItems_ = std::move(preloaded->vault);
            }
            shown.complete(r);
        });
    return shown.future();
}

std::unique_ptr<QLView> ImportLoginsController::loadView() {
    auto root = std::make_unique<QLView>();
    root->setObjectName("importLogins");
    followAppearance(*root);
    root->resize(kSize);
    auto *content = new QLView(root.get());
    content->setObjectName("content");
    auto *outer = new QVBoxLayout(root.get());
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(content);
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(32, 24, 32, 20);
    layout->setSpacing(10);

    titleLabel_ = new QLabel(localized(QStringLiteral("Choose the items to import")), content);
    titleLabel_->setObjectName("title");
    QFont titleFont = titleLabel_->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.5);
    titleFont.setBold(true);
    titleLabel_->setFont(titleFont);
    layout->addWidget(titleLabel_);

    allCheckBox_ = new QCheckBox(localized(QStringLiteral("Select all")), content);
    allCheckBox_->setObjectName("allCheckBox");
    allCheckBox_->setChecked(true);
    layout->addWidget(allCheckBox_);

    model_ = new ImportRowsModel(presenter_, this);
    tableView_ = new QTableView(content);
    tableView_->setObjectName("importTable");
    tableView_->setAccessibleName(localized(QStringLiteral("Items to import")));
    tableView_->setModel(model_);
    tableView_->verticalHeader()->hide();
    tableView_->verticalHeader()->setDefaultSectionSize(kRowHeight);
    tableView_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    tableView_->horizontalHeader()->setSectionResizeMode(ImportRowsModel::siteColumn, QHeaderView::Stretch);
    tableView_->horizontalHeader()->setHighlightSections(false);
    tableView_->setColumnWidth(ImportRowsModel::typeColumn, 200);
    tableView_->setColumnWidth(ImportRowsModel::sourceColumn, 110);
    tableView_->setColumnWidth(ImportRowsModel::infoColumn, 48);
    tableView_->setSelectionMode(QAbstractItemView::NoSelection);
    tableView_->setShowGrid(false);
    tableView_->setWordWrap(false);
    tableView_->setMouseTracking(true);
    tableView_->viewport()->installEventFilter(this);
    layout->addWidget(tableView_, 1);

    existingLabel_ = new QLabel(content);
    existingLabel_->setObjectName("existing");
    existingLabel_->setWordWrap(true);
    layout->addWidget(existingLabel_);
    errorLabel_ = new QLabel(content);
    errorLabel_->setObjectName("error");
    styleErrorLine(*errorLabel_);
    layout->addWidget(errorLabel_);

    auto *busy = new QHBoxLayout;
    runningLabel_ = new QLabel(localized(QStringLiteral("Importing your items…")), content);
    runningLabel_->setObjectName("running");
    progressBar_ = new QProgressBar(content);
    progressBar_->setObjectName("importProgress");
    progressBar_->setAccessibleName(localized(QStringLiteral("Importing your items")));
    progressBar_->setRange(0, 0);
    progressBar_->setTextVisible(false);
    busy->addWidget(runningLabel_);
    busy->addWidget(progressBar_, 1);
    layout->addLayout(busy);

    auto *buttons = new QHBoxLayout;
    backButton_ = new QLButton(QLButtonStyle::secondary, localized(QStringLiteral("Back")), {}, content);
    backButton_->setObjectName("back");
    skipButton_ = new QLButton(QLButtonStyle::transparent, localized(QStringLiteral("Skip")), {}, content);
    skipButton_->setObjectName("skip");
    addButton_ = new QLButton(QLButtonStyle::primary, importButtonTitle(0), {}, content);
    addButton_->setObjectName("import");
    addButton_->setDefault(true);
    buttons->addWidget(backButton_);
    buttons->addStretch();
    buttons->addWidget(skipButton_);
    buttons->addWidget(addButton_);
    layout->addLayout(buttons);

    QWidget::setTabOrder(allCheckBox_, tableView_);
    QWidget::setTabOrder(tableView_, backButton_);
    QWidget::setTabOrder(backButton_, skipButton_);
    QWidget::setTabOrder(skipButton_, addButton_);
    connect(addButton_, &QLButton::clicked, this, [this] { addPressed(); });
    connect(backButton_, &QLButton::clicked, this, [this] { backPressed(); });
    connect(skipButton_, &QLButton::clicked, this, [this] { skipPressed(); });
    connect(allCheckBox_, &QCheckBox::clicked, this, [this](bool on) { allToggled(on); });
    connect(model_, &ImportRowsModel::rowToggled, this, [this](int, bool) { refresh(); });
    setContentView(content);
    return root;
}

void ImportLoginsController::viewDidLoad() {
    ViewController::viewDidLoad();
    if (services_.onBoarding && services_.onBoarding->isOnBoarding() && services_.orvenel)
        (void)services_.orvenel->viewedStage(hearthcore::OVStageName::importLogins, true, false);
    skipButton_->setVisible(onboarding);
    presenter_.setRows(std::move(preloadedItems_));
    preloadedItems_.clear();
    if (vaultItems_) presenter_.markExisting(*vaultItems_);
    vaultItems_.reset();
    closePopover();
    // A CSV file names no source: the column would say "CSV" on every row.
    tableView_->setColumnHidden(ImportRowsModel::sourceColumn, importSource.value_or(hearthcore::ImportSource::Other) ==
                                                                   hearthcore::ImportSource::CSV);
    model_->refresh();
    refresh();
}

void ImportLoginsController::refresh() {
    if (!isViewLoaded()) return;
    allCheckBox_->setChecked(presenter_.allOn());
    allCheckBox_->setEnabled(presenter_.editable());
    addButton_->setText(presenter_.importTitle());
    addButton_->setAccessibleName(presenter_.importTitle());
    addButton_->setEnabled(presenter_.importEnabled());
    backButton_->setEnabled(!presenter_.isRunning());
    skipButton_->setEnabled(!presenter_.isRunning());
    errorLabel_->setText(presenter_.failureText());
    errorLabel_->setVisible(!presenter_.failureText().isEmpty());
    existingLabel_->setText(presenter_.existingText());
    existingLabel_->setVisible(!presenter_.existingText().isEmpty());
    runningLabel_->setVisible(presenter_.isRunning());
    progressBar_->setVisible(presenter_.isRunning());
    // Busy until the first batch is made, then how many of the items are.
    const int total = static_cast<int>(presenter_.totalCount());
    const int made = static_cast<int>(presenter_.madeCount());
    progressBar_->setRange(0, made > 0 ? total : 0);
    progressBar_->setValue(made);
    if (presenter_.isRunning())
        runningLabel_->setText(made > 0
                                   ? localized(QStringLiteral("Importing your items… %1 of %2")).arg(made).arg(total)
                                   : localized(QStringLiteral("Importing your items…")));
}

void ImportLoginsController::allToggled(bool on) {
    presenter_.toggleAll(on);
    model_->refresh();
    refresh();
}

void ImportLoginsController::addPressed() {
    if (!presenter_.beginImport(batchSize)) return;
    closePopover();
    model_->refresh();
    refresh();
    sendBatch();
}

void ImportLoginsController::sendBatch() {
    const bool csv = importSource.value_or(hearthcore::ImportSource::Other) == hearthcore::ImportSource::CSV;
    hearthcore::ImportService *service = csv ? static_cast<hearthcore::ImportService *>(services_.csvImport.get())
                                             : static_cast<hearthcore::ImportService *>(services_.chromeImport.get());
    auto finished = [this](const hearthcore::Result<std::optional<std::vector<hearthcore::VaultItemPtr>>> &result) {
        const auto step = presenter_.batchFinished(result);
        if (step == ImportReviewPresenter::Step::next) {
            refresh();
            sendBatch();
            return;
        }
        if (step == ImportReviewPresenter::Step::failed)
            QL_LOG_WARNING("import failed: {}", presenter_.failureText().toStdString());
        model_->refresh();
        refresh();
        if (step != ImportReviewPresenter::Step::done) return;
        if (services_.sync) (void)services_.sync->sync();
        if (auto *next = delegate()) next->importLoginsControllerDidImport(*this, presenter_.madeKinds());
        leave();
    };
    if (!service) {
        finished(hearthcore::SharedError::generalError("No import service"));
        return;
    }
    service->importItems(presenter_.currentBatch())
        .onComplete(hearthcore::ExecutionContext(hearthcore::Queue::main()), lifetime_.guard(std::move(finished)));
}

void ImportLoginsController::skipPressed() {
    if (presenter_.isRunning()) return;
    leave();
    if (auto *next = delegate()) next->importLoginsControllerDidSkip(*this);
}

void ImportLoginsController::backPressed() {
    if (presenter_.isRunning()) return;
    leave();
    if (auto *next = delegate()) next->importLoginsControllerDidGoBack(*this);
}

void ImportLoginsController::leave() {
    closeTimer_.stop();
    closePopover();
}

void ImportLoginsController::showPopover(int row) {
    if (row < 0 || static_cast<size_t>(row) >= presenter_.rowCount() || !tableView_) return;
    closeTimer_.stop();
    if (!popover_) {
        popover_ = new ImportLoginsInfoView(nullptr);
        popover_->setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint);
        followAppearance(*popover_);
    }
    if (popoverRow_ != row || !popover_->isVisible()) {
        popover_->showDetails(*presenter_.rows()[static_cast<size_t>(row)],
                              presenter_.isExisting(static_cast<size_t>(row)));
    }
    popoverRow_ = row;
    const QRect cell = tableView_->visualRect(model_->index(row, ImportRowsModel::infoColumn));
    const QPoint leftOfCell = tableView_->viewport()->mapToGlobal(QPoint(cell.left(), cell.center().y()));
    popover_->move(leftOfCell.x() - popover_->width() - 4, leftOfCell.y() - popover_->height() / 2);
    popover_->show();
}

void ImportLoginsController::closePopover() {
    if (popover_) popover_->hide();
    popoverRow_ = -1;
}

bool ImportLoginsController::eventFilter(QObject *watched, QEvent *event) {
    if (tableView_ && watched == tableView_->viewport()) {
        if (event->type() == QEvent::MouseMove) {
            const auto *move = static_cast<QMouseEvent *>(event);
            const QModelIndex index = tableView_->indexAt(move->position().toPoint());
            if (index.isValid() && index.column() == ImportRowsModel::infoColumn)
                showPopover(index.row());
            else if (popover_ && popover_->isVisible() && !closeTimer_.isActive())
                closeTimer_.start();
        } else if (event->type() == QEvent::Leave) {
            if (popover_ && popover_->isVisible()) closeTimer_.start();
        }
    }
    return ViewController::eventFilter(watched, event);
}

}  // namespace quenlock
