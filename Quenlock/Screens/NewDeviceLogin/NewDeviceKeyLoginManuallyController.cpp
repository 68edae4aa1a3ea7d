#include "Quenlock/Screens/NewDeviceLogin/NewDeviceKeyLoginManuallyController.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "Hearthcore/Desktop/Style/Palette.h"
#include "Hearthcore/Screens/Common/Localized.h"
#include "Quenlock/Screens/Common/FlowLook.h"
#include "Quenlock/Screens/NewDeviceLogin/NewDeviceKeyDetailsCapturedController.h"

namespace quenlock {

using hearthcore::SecretString;
using hearthcore::desktop::QLButton;
using hearthcore::desktop::QLButtonStyle;
using hearthcore::desktop::QLView;
using hearthcore::screens::localized;

namespace {

constexpr int kColumnWidth = 460;
constexpr QSize kScreenSize{800, 560};
constexpr double kBorderWidth = 3.0;
constexpr double kBorderRadius = 6.0;

void wipeText(QLineEdit &field) {
    // text() shares the field's own buffer: overwrite it there before the field lets it go.
    const QString current = field.text();
    if (!current.isEmpty())
        hearthcore::wipeBytes(const_cast<QChar *>(current.constData()),
                              static_cast<std::size_t>(current.size()) * sizeof(QChar));
    field.setText(QString());
}

}  // namespace

void NewDeviceKeySegmentTextField::wipe() {
    wipeText(*this);
}

NewDeviceKeySegmentBackgroundView::NewDeviceKeySegmentBackgroundView(QWidget *parent)
    : QWidget(parent), borderColor_(hearthcore::desktop::palette::qlDeviceKeyTextFieldBlueBorderColor()) {}

void NewDeviceKeySegmentBackgroundView::setValid(bool valid) {
    isValid_ = valid;
    borderColor_ = valid ? hearthcore::desktop::palette::qlDeviceKeyTextFieldGreenBorderColor()
                         : hearthcore::desktop::palette::qlDeviceKeyTextFieldBlueBorderColor();
    update();
}

void NewDeviceKeySegmentBackgroundView::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(borderColor_, kBorderWidth);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const double inset = kBorderWidth / 2;
    painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), kBorderRadius, kBorderRadius);
}

NewDeviceKeyLoginManuallyController::NewDeviceKeyLoginManuallyController(NewDeviceLoginServices services)
    : NewDeviceLoginScreen(std::move(services)) {}

NewDeviceKeyLoginManuallyController::~NewDeviceKeyLoginManuallyController() {
    wipeSegments();
}

std::unique_ptr<QLView> NewDeviceKeyLoginManuallyController::loadView() {
    auto root = std::make_unique<QLView>();
    root->setObjectName("newDeviceKeyLoginManually");
    followAppearance(*root);
    root->resize(kScreenSize);
    const auto [content, column, layout] = centredColumn(*root, kColumnWidth);

    title_ = new QLabel(localized(QStringLiteral("Enter Your New Device Key")), column);
    title_->setObjectName("title");
    QFont font = title_->font();
    font.setPointSizeF(font.pointSizeF() * 1.6);
    font.setBold(true);
    title_->setFont(font);
    title_->setAlignment(Qt::AlignHCenter);
    title_->setWordWrap(true);
    layout->addWidget(title_);
    layout->addSpacing(6);
    subtitle_ = new QLabel(localized(QStringLiteral("It joins this computer to your account, once.")), column);
    subtitle_->setObjectName("subtitle");
    subtitle_->setAlignment(Qt::AlignHCenter);
    subtitle_->setWordWrap(true);
    layout->addWidget(subtitle_);
    layout->addSpacing(18);
    instructionTitle_ = new QLabel(localized(QStringLiteral("Another Computer")), column);
    instructionTitle_->setObjectName("instructionTitle");
    QFont bold = instructionTitle_->font();
    bold.setBold(true);
    instructionTitle_->setFont(bold);
    instructionTitle_->setAlignment(Qt::AlignHCenter);
    layout->addWidget(instructionTitle_);
    instruction_ = new QLabel(localized(QStringLiteral("On the computer where you use Quenlock, choose Add a New "
                                                       "Device in the menu, then enter the key it shows below:")),
                              column);
    instruction_->setObjectName("instruction");
    instruction_->setAlignment(Qt::AlignHCenter);
    instruction_->setWordWrap(true);
    layout->addWidget(instruction_);
    layout->addSpacing(16);

    auto *row = new QWidget(column);
    auto *rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(8);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(mono.pointSizeF() * 1.3);
    mono.setBold(true);
    for (int i = 0; i < kNewDeviceKeySegmentCount; ++i) {
        auto *background = new NewDeviceKeySegmentBackgroundView(row);
        background->setObjectName(QStringLiteral("segmentBackground%1").arg(i + 1));
        auto *inner = new QHBoxLayout(background);
        inner->setContentsMargins(6, 4, 6, 4);
        auto *field = new NewDeviceKeySegmentTextField(background);
        field->setObjectName(QStringLiteral("segment%1").arg(i + 1));
        field->setAccessibleName(localized(QStringLiteral("New device key, part %1 of 5")).arg(i + 1));
        field->setFrame(false);
        field->setFont(mono);
        field->setAlignment(Qt::AlignCenter);
        field->setMinimumWidth(QFontMetrics(mono).horizontalAdvance(QStringLiteral("WWWWW")) + 8);
        inner->addWidget(field);
        rowLayout->addWidget(background);
        fields_[static_cast<std::size_t>(i)] = field;
        backgrounds_[static_cast<std::size_t>(i)] = background;
        connect(field, &QLineEdit::textEdited, this, [this, i] { segmentTextEdited(i); });
        connect(field, &QLineEdit::returnPressed, this, [this] {
            if (next_ && next_->isEnabled()) nextPressed();
        });
    }
    layout->addWidget(row, 0, Qt::AlignHCenter);
    layout->addSpacing(22);

    next_ = new QLButton(QLButtonStyle::primary, localized(QStringLiteral("Next")), {}, column);
    next_->setObjectName("next");
    next_->setAutoDefault(true);
    layout->addWidget(next_);
    layout->addSpacing(6);
    back_ = new QLButton(QLButtonStyle::transparent, localized(QStringLiteral("Back")), {}, column);
    back_->setObjectName("back");
    back_->setAutoDefault(true);
    layout->addWidget(back_);
    layout->addStretch();

    for (int i = 0; i + 1 < kNewDeviceKeySegmentCount; ++i)
        QWidget::setTabOrder(fields_[static_cast<std::size_t>(i)], fields_[static_cast<std::size_t>(i + 1)]);
    QWidget::setTabOrder(fields_.back(), next_);
    QWidget::setTabOrder(next_, back_);
    // Tab from the last box goes round to the first.
    fields_.back()->installEventFilter(this);
    connect(next_, &QLButton::clicked, this, [this] { nextPressed(); });
    connect(back_, &QLButton::clicked, this, [this] { backPressedAndWipe(); });
    setContentView(content);
    return root;
}

bool NewDeviceKeyLoginManuallyController::eventFilter(QObject *watched, QEvent *event) {
    if (watched == fields_.back() && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent *>(event)->key() == Qt::Key_Tab &&
        static_cast<QKeyEvent *>(event)->modifiers() == Qt::NoModifier) {
        fields_.front()->setFocus(Qt::TabFocusReason);
        return true;
    }
    return NewDeviceLoginScreen::eventFilter(watched, event);
}

void NewDeviceKeyLoginManuallyController::viewDidLoad() {
    NewDeviceLoginScreen::viewDidLoad();
    for (auto &field : fields_) field->setText(QString());
    hearthcore::OVStageName stage = hearthcore::OVStageName::enterNewDeviceKeyManually;
    if (style_ == NewDeviceKeyLoginManuallyStyle::backupKit) {
        title_->setText(QStringLiteral("Enter Your “New\nDevice Key”"));
        instructionTitle_->setText(QStringLiteral("Backup Kit"));
        instruction_->setText(QStringLiteral(
            "Using the Backup Kit you created when you set up Quenlock, enter your New Device Key below:"));
        stage = hearthcore::OVStageName::enterNewDeviceKeyBackupKit;
    }
    if (services().orvenelService) (void)services().orvenelService->viewedStage(stage, false, true);
    updateValidity();
}

void NewDeviceKeyLoginManuallyController::viewDidAppear() {
    if (fields_.front() && viewIfLoaded() && viewIfLoaded()->window()) fields_.front()->setFocus(Qt::OtherFocusReason);
}

SecretString NewDeviceKeyLoginManuallyController::enteredNewDeviceKey() const {
    SecretString key;
    key.reserve(kNewDeviceKeyLength);
    for (const auto &field : fields_) {
        if (!field) return {};
        const QString text = field->text();
        for (QChar c : text) key.push_back(static_cast<char>(c.unicode()));
    }
    return key;
}

void NewDeviceKeyLoginManuallyController::segmentTextEdited(int index) {
    if (index < 0 || index >= kNewDeviceKeySegmentCount || !fields_[static_cast<std::size_t>(index)]) return;
    NewDeviceKeySegmentTextField &field = *fields_[static_cast<std::size_t>(index)];
    if (index == 0) {
        if (const auto segments = distributedKey(field.text())) {
            for (int i = 0; i < kNewDeviceKeySegmentCount; ++i) {
                wipeText(*fields_[static_cast<std::size_t>(i)]);
                fields_[static_cast<std::size_t>(i)]->setText(segments->at(static_cast<std::size_t>(i)));
            }
            updateValidity();
            fields_.back()->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
    const SegmentEdit edit = segmentAfterEdit(field.text());
    if (edit.text != field.text()) {
        const int cursor = std::min(field.cursorPosition(), static_cast<int>(edit.text.size()));
        wipeText(field);
        field.setText(edit.text);
        field.setCursorPosition(cursor);
    }
    updateValidity();
    if (edit.advance && index + 1 < kNewDeviceKeySegmentCount)
        fields_[static_cast<std::size_t>(index + 1)]->setFocus(Qt::OtherFocusReason);
}

void NewDeviceKeyLoginManuallyController::updateValidity() {
    std::array<QString, kNewDeviceKeySegmentCount> segments;
    for (int i = 0; i < kNewDeviceKeySegmentCount; ++i)
        if (fields_[static_cast<std::size_t>(i)])
            segments[static_cast<std::size_t>(i)] = fields_[static_cast<std::size_t>(i)]->text();
    const bool valid = isCompleteKey(segments);
    for (auto &background : backgrounds_)
        if (background) background->setValid(valid);
    if (next_) next_->setEnabled(valid);
}

void NewDeviceKeyLoginManuallyController::wipeSegments() {
    for (auto &field : fields_)
        if (field) field->wipe();
}

void NewDeviceKeyLoginManuallyController::nextPressed() {
    if (!next_ || !next_->isEnabled()) return;
    const SecretString key = enteredNewDeviceKey();
    bool pushed = false;
    pushNext<NewDeviceKeyDetailsCapturedController>(
        "NewDeviceKeyDetailsCapturedController", [&](NewDeviceKeyDetailsCapturedController &next) {
            next.setStyle(NewDeviceKeyDetailsCapturedStyle::manuallyCaptured);
            next.setNewDeviceKey(key);
            next.setEmailAddress(QString());
            pushed = true;
        });
    // The key lives on in the login screen only.
    if (pushed) {
        wipeSegments();
        updateValidity();
    }
}

void NewDeviceKeyLoginManuallyController::backPressedAndWipe() {
    wipeSegments();
    updateValidity();
    backPressed();
}

}  // namespace quenlock
