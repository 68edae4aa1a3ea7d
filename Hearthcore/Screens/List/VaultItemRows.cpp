#include "Hearthcore/Screens/List/VaultItemRows.h"

#include <QCursor>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>

#include "Hearthcore/Core/Foundation/ProcessFlags.h"
#include "Hearthcore/Core/Model/CreditCardItem.h"
#include "Hearthcore/Core/Model/LoginItem.h"
#include "Hearthcore/Core/Model/NoteItem.h"
#include "Hearthcore/Desktop/Animation/FrameAnimation.h"
#include "Hearthcore/Desktop/Style/Palette.h"
#include "Hearthcore/Desktop/System/Accessibility.h"

namespace hearthcore::screens {

using desktop::QLView;

std::optional<std::pair<int, int>> searchHighlight(const QString &name, const std::optional<QString> &term) {
    if (!term || term->isEmpty() || name.isEmpty() || name.size() < term->size()) return std::nullopt;
    const qsizetype at = name.indexOf(*term, 0, Qt::CaseInsensitive);
    if (at < 0) return std::nullopt;
    return std::make_pair(static_cast<int>(at), static_cast<int>(term->size()));
}

RowColors RowColors::standard() {
    namespace p = desktop::palette;
    return {p::qlCellActiveColor(),     p::qlCellInactiveColor(), p::qlHighlightedBackgroundColor(),
            p::qlHoverTextFieldColor(), p::qlItemCellColor(),     p::qlItemSubtext(),
            p::qlGreyishBrown(),        QColor(Qt::white)};
}

RowPaint rowPaint(const RowColors &c, bool active, bool focused, bool windowFocused, bool highlighted) {
    if (active && focused && windowFocused) return {c.focusColor, c.pressedFontColor, c.pressedFontColor};
    if (active && focused) return {c.inactiveColor, c.titleFontColor, c.detailFontColor};
    if (active) return {c.activeColor, c.titleFontColor, c.detailFontColor};
    if (highlighted) return {c.highlightColor, c.titleFontColor, c.detailFontColor};
    return {c.baseColor, c.titleFontColor, c.detailFontColor};
}

namespace {
QString rich(const QString &text) {
    return text.toHtmlEscaped();
}

// Whether rich text shows `name` as it is: it folds runs of spaces, spaces at either end, and tabs and line
// breaks into single spaces or nothing.
bool keepsItsSpacing(const QString &name) {
    if (name.startsWith(u' ') || name.endsWith(u' ') || name.contains(QStringLiteral("  "))) return false;
    for (const QChar c : name)
        if (c.unicode() < 0x20 || c == QChar::LineSeparator || c == QChar::ParagraphSeparator) return false;
    return true;
}

// A row reads to screen readers as an item of a list, named by its item and selected while it is the list's
// selection.
void describeRows() {
    static const bool registered = [] {
        desktop::AccessibleDescription description;
        description.role = QAccessible::ListItem;
        description.state = [](const QWidget &widget, QAccessible::State &state) {
            state.selectable = true;
            state.selected = static_cast<const VaultItemPopupTableCellView &>(widget).active();
        };
        description.name = [](const QWidget &widget) {
            const auto &row = static_cast<const VaultItemPopupTableCellView &>(widget);
            const QString name = row.accessibilityLabel();
            return name.isEmpty() && row.titleLabel() ? row.titleLabel()->text() : name;
        };
        desktop::registerAccessible(VaultItemPopupTableCellView::staticMetaObject.className(), std::move(description));
        return true;
    }();
    (void)registered;
}
}  // namespace

// ---- the title

VaultItemTitleLabel::VaultItemTitleLabel(QWidget *parent) : QLabel(parent) {
    setTextFormat(Qt::RichText);
}

void VaultItemTitleLabel::setTitle(const QString &name, std::optional<std::pair<int, int>> mark) {
    const QColor background = desktop::palette::qlSearchTermBackgroundColor();
    const QColor text = desktop::palette::qlSearchTermTextColor();
    QString markup;
    if (mark) {
        const auto [at, length] = *mark;
        markup = rich(name.left(at)) +
                 QStringLiteral("<span style=\"background-color:%1; color:%2\">%3</span>")
                     .arg(background.name(), text.name(), rich(name.mid(at, length))) +
                 rich(name.mid(at + length));
    } else {
        markup = rich(name);
    }
    if (markup != markup_ || name != name_) layout_.reset();
    markup_ = markup;
    name_ = name;
    mark_ = mark;
    markBackground_ = background;
    markText_ = text;
    setText(markup_);
}

bool VaultItemTitleLabel::drawsFromLayout() const {
    return !markup_.isEmpty() && text() == markup_ && keepsItsSpacing(name_) && isEnabled() && margin() == 0 &&
           indent() <= 0 && frameWidth() == 0 && !wordWrap();
}

void VaultItemTitleLabel::makeLayout(int width) {
    // Laid out as a rich-text label lays out its one block: the label's font, its alignment seen from the
    // direction of the text, no wrapping, the line's leading included.
    const Qt::LayoutDirection direction = name_.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
    layout_ = std::make_unique<QTextLayout>(name_, font());
    QTextOption option;
    option.setAlignment(QStyle::visualAlignment(direction, alignment()));
    option.setWrapMode(QTextOption::ManualWrap);
    option.setTextDirection(direction);
    layout_->setTextOption(option);
    if (mark_) {
        QTextLayout::FormatRange range;
        range.start = mark_->first;
        range.length = mark_->second;
        range.format.setBackground(markBackground_);
        range.format.setForeground(markText_);
        layout_->setFormats({range});
    }
    layout_->setCacheEnabled(true);
    layout_->beginLayout();
    QTextLine line = layout_->createLine();
    line.setLeadingIncluded(true);
    line.setLineWidth(width);
    line.setPosition(QPointF(0, 0));
    layout_->endLayout();
    layoutFont_ = font();
    layoutWidth_ = width;
    layoutAlignment_ = alignment();
}

void VaultItemTitleLabel::paintEvent(QPaintEvent *event) {
    if (!drawsFromLayout()) {
        QLabel::paintEvent(event);
        return;
    }
    const QRect area = contentsRect();
    if (!layout_ || layoutFont_ != font() || layoutWidth_ != area.width() || layoutAlignment_ != alignment())
        makeLayout(area.width());
    const qreal room = area.height() - layout_->lineAt(0).height();
    const qreal top = alignment() & Qt::AlignVCenter  ? std::max<qreal>(room / 2, 0)
                      : alignment() & Qt::AlignBottom ? std::max<qreal>(room, 0)
                                                      : 0;
    const QRect drawn = QRectF(area.x(), area.y() + top, area.width(), area.height()).toAlignedRect();
    QPainter painter(this);
    painter.translate(drawn.topLeft());
    painter.setClipRect(QRect(QPoint(0, 0), drawn.size()));
    painter.setPen(palette().color(foregroundRole()));
    layout_->draw(&painter, QPointF(0, 0));
}

// ---- item rows

VaultItemPopupTableCellView::VaultItemPopupTableCellView(std::shared_ptr<FaviconService> faviconService,
                                                         desktop::WindowSystem *windows, QWidget *parent)
    : QLView(parent), faviconService_(std::move(faviconService)), windows_(windows) {
    describeRows();
    setMouseTracking(true);
    resize(320, static_cast<int>(kCellHeight));
    itemImageView_ = new desktop::FaviconItemImageView(this);
    itemImageView_->setGeometry(12, 11, 32, 32);
    itemImageView_->layer().borderWidth = 0.5;
    itemImageView_->layer().borderColor = QColor(128, 128, 128, 128);
    itemImageView_->layer().cornerRadius = 3.0;
    itemImageView_->layer().masksToBounds = true;
    titleLabel_ = new VaultItemTitleLabel(this);
    titleLabel_->setObjectName("title");
    titleLabel_->setGeometry(54, 9, 220, 18);
    detailLabel_ = new QLabel(this);
    detailLabel_->setObjectName("subtitle");
    detailLabel_->setGeometry(54, 28, 220, 16);
    for (QLabel *label : {static_cast<QLabel *>(titleLabel_.data()), detailLabel_.data()}) {
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        // Drawn in the window-text role wherever the row sits (in a table the inherited role would be the
        // text role, which the row's colours would never reach).
        label->setForegroundRole(QPalette::WindowText);
    }
    ellipsisButton_ = new desktop::QLButton(desktop::QLButtonStyle::transparent, QStringLiteral("\u2026"), {}, this);
    ellipsisButton_->setObjectName("ellipsis");
    ellipsisButton_->setGeometry(282, 15, 28, 24);
    connect(ellipsisButton_, &desktop::QLButton::clicked, this, [this] { ellipsisPressed(); });
    gradientView_ = new desktop::QLGradientView(this);
    gradientView_->setAttribute(Qt::WA_TransparentForMouseEvents);
    gradientView_->lower();
    if (windows_) {
        windowFocused_ = windows_->isApplicationActive();
        // The registration holds its target weakly: the row keeps the target, so the handler lives as it does.
        activityTarget_ = std::make_shared<QPointer<VaultItemPopupTableCellView>>(this);
        activity_ = windows_->applicationActiveChanged.addHandler(
            activityTarget_, [](QPointer<VaultItemPopupTableCellView> &row, const bool &active) {
                if (row) row->setWindowFocused(active);
            });
    }
    markNeedsDisplay();
}

VaultItemPopupTableCellView::~VaultItemPopupTableCellView() {
    if (activity_) activity_->dispose();
}

void VaultItemPopupTableCellView::resizeEvent(QResizeEvent *event) {
    QLView::resizeEvent(event);
    if (gradientView_) gradientView_->setGeometry(rect());
}

void VaultItemPopupTableCellView::markNeedsDisplay() {
    updateLayer();
    update();
}

void VaultItemPopupTableCellView::setBaseColor(const QColor &colour) {
    colors.baseColor = colour;
    markNeedsDisplay();
}

void VaultItemPopupTableCellView::setup(bool showFavIcon) {
    showFavIcon_ = showFavIcon;
    updateTracking();
    if (!showFavIcon && itemImageView_) itemImageView_->setIcon(std::nullopt);
}

void VaultItemPopupTableCellView::updateTracking() {
    setMouseTracking(enableTracking_);
    setAttribute(Qt::WA_Hover, enableTracking_);
    if (!showFavIcon_ && itemImageView_) itemImageView_->setIcon(std::nullopt);
    markNeedsDisplay();
}

void VaultItemPopupTableCellView::enableHover() {
    enableTracking_ = true;
    updateTracking();
}

void VaultItemPopupTableCellView::disableHover() {
    enableTracking_ = false;
    updateTracking();
    setHighlighted(false);
    markNeedsDisplay();
}

void VaultItemPopupTableCellView::setActive(bool active) {
    const bool changed = active != active_;
    active_ = active;
    markNeedsDisplay();
    if (changed) {
        QAccessible::State selection;
        selection.selected = true;
        desktop::notifyAccessibleState(*this, selection);
    }
}

void VaultItemPopupTableCellView::setFocused(bool focused) {
    focused_ = focused;
    markNeedsDisplay();
}

void VaultItemPopupTableCellView::setWindowFocused(bool focused) {
    windowFocused_ = focused;
    markNeedsDisplay();
}

void VaultItemPopupTableCellView::setHighlighted(bool highlighted) {
    highlighted_ = highlighted;
    markNeedsDisplay();
    if (highlighted && delegate_) delegate_->tableCellViewDidHighlightFromHover(*this);
}

void VaultItemPopupTableCellView::setSearchTerm(std::optional<QString> term) {
    // Only the title shows the term.
    searchTerm_ = std::move(term);
    showTitle();
}

void VaultItemPopupTableCellView::setVaultItem(VaultItemPtr item) {
    vaultItem_ = std::move(item);
    reload();
}

void VaultItemPopupTableCellView::setImageBorderShown(bool shown) {
    imageBorderShown_ = shown;
    if (itemImageView_) itemImageView_->layer().borderWidth = shown ? 0.5 : 0.0;
}

bool VaultItemPopupTableCellView::mouseInside() const {
    return rect().contains(mapFromGlobal(QCursor::pos()));
}

void VaultItemPopupTableCellView::reload() {
    setHighlighted(enableTracking_ && window() && isVisible() && mouseInside());
    const VaultItemMetadata *metadata = vaultItem_ ? vaultItem_->metadata().get() : nullptr;
    showTitle();
    if (metadata) {
        if (detailLabel_) {
            std::optional<std::optional<std::string>> subtitle;
            switch (metadata->type()) {
                case VaultItemType::creditCardItem:
                    if (auto *card = dynamic_cast<const CreditCardItemMetadata *>(metadata)) subtitle = card->hint();
                    break;
                case VaultItemType::loginItem:
                    if (auto *login = dynamic_cast<const LoginItemMetadata *>(metadata)) subtitle = login->username();
                    break;
                case VaultItemType::noteItem:
                    if (auto *note = dynamic_cast<const NoteItemMetadata *>(metadata)) subtitle = note->hint();
                    break;
                case VaultItemType::other:
                    break;
            }
            if (subtitle) detailLabel_->setText(QString::fromStdString(subtitle->value_or("")));
        }
    }
    if (metadata && metadata->type() == VaultItemType::noteItem) {
        registerItemPictures();
        if (itemImageView_)
            itemImageView_->setIcon(desktop::FaviconItemImageView::Icon(
                desktop::ImageCatalogue::shared().image(QStringLiteral("secure-notes-favicon")).value_or(QImage())));
    } else {
        refreshFavIcon(std::nullopt, std::nullopt);
    }
}

void VaultItemPopupTableCellView::showTitle() {
    const VaultItemMetadata *metadata = vaultItem_ ? vaultItem_->metadata().get() : nullptr;
    if (!metadata || !titleLabel_) return;
    const QString name = QString::fromStdString(metadata->name());
    titleLabel_->setTitle(name, searchHighlight(name, searchTerm_));
}

void VaultItemPopupTableCellView::refreshFavIcon(const std::optional<FaviconElement> &favIcon,
                                                 const std::optional<QImage> &favIconImage) {
    if (favIcon) showFavIcon_ = true;
    if (showFavIcon_ && itemImageView_) {
        if (favIcon && faviconService_) {
            itemImageView_->setIcon(
                desktop::FaviconItemImageView::Icon(faviconService_->getFavicon(*favIcon, kFaviconFontSize)));
        } else if (favIconImage) {
            itemImageView_->setIcon(desktop::FaviconItemImageView::Icon(*favIconImage));
        } else if (vaultItem_ && faviconService_) {
            itemImageView_->setIcon(
                desktop::FaviconItemImageView::Icon(faviconService_->getFavicon(vaultItem_.get(), kFaviconFontSize)));
        }
    }
    markNeedsDisplay();
}

void VaultItemPopupTableCellView::setFaviconItem(std::optional<FaviconElement> element) {
    faviconItem_ = std::move(element);
    if (!faviconItem_) return;
    if (detailLabel_) detailLabel_->setText(QString::fromStdString(faviconItem_->url));
    if (titleLabel_) titleLabel_->setText(rich(QString::fromStdString(faviconItem_->title)));
    if (itemImageView_ && faviconService_)
        itemImageView_->setIcon(
            desktop::FaviconItemImageView::Icon(faviconService_->getFavicon(*faviconItem_, kFaviconFontSize)));
}

void VaultItemPopupTableCellView::prepareForReuse() {
    if (detailLabel_) detailLabel_->clear();
}

QString VaultItemPopupTableCellView::accessibilityLabel() const {
    if (!vaultItem_ || !vaultItem_->metadata()) return {};
    return QString::fromStdString(vaultItem_->metadata()->name());
}

void VaultItemPopupTableCellView::updateLayer() {
    painted_ = rowPaint(colors, active_, focused_, windowFocused_, highlighted_);
    // Also called at every paint: what is already so asks for no further paint.
    const QColor clear(Qt::transparent);
    if (gradientView_ && (gradientView_->colorA != clear || gradientView_->colorB != clear)) {
        gradientView_->colorA = clear;
        gradientView_->colorB = clear;
        gradientView_->update();
    }
    layer().backgroundColor = painted_.background;
    auto colourLabel = [](QLabel *label, const QColor &colour) {
        if (!label) return;
        QPalette palette = label->palette();
        const QPalette::ColorRole role = label->foregroundRole();
        if (palette.color(QPalette::Active, role) == colour && palette.color(QPalette::Inactive, role) == colour &&
            palette.color(QPalette::Disabled, role) == colour)
            return;
        palette.setColor(label->foregroundRole(), colour);
        label->setPalette(palette);
    };
    colourLabel(detailLabel_, painted_.subtitle);
    colourLabel(titleLabel_, painted_.title);
    if (itemImageView_) itemImageView_->layer().opacity = 1.0;
    if (ellipsisButton_) ellipsisButton_->setVisible(!MAINAPP.load() && highlighted_);
}

void VaultItemPopupTableCellView::ellipsisPressed() {
    if (!vaultItem_ || !delegate_ || !delegate_->respondsToActionItemPressed()) return;
    delegate_->actionItemPressed(vaultItem_, *this);
}

void VaultItemPopupTableCellView::enterEvent(QEnterEvent *event) {
    QLView::enterEvent(event);
    setHighlighted(true);
}

void VaultItemPopupTableCellView::leaveEvent(QEvent *event) {
    QLView::leaveEvent(event);
    setHighlighted(false);
}

void VaultItemPopupTableCellView::mouseMoveEvent(QMouseEvent *event) {
    if (!highlighted_) setHighlighted(true);
    QLView::mouseMoveEvent(event);
}

void VaultItemPopupTableCellView::mousePressEvent(QMouseEvent *event) {
    if (event->button() == Qt::RightButton) {
        if (delegate_ && delegate_->respondsToRightButtonDown()) delegate_->tableCellViewRightButtonDown(*this);
        event->accept();
        return;
    }
    if (delegate_) {
        event->accept();  // the delegate alone decides what a click means
        return;
    }
    QLView::mousePressEvent(event);
}

void VaultItemPopupTableCellView::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton && delegate_) {
        event->accept();
        delegate_->tableCellViewDidSelect(*this);
        return;
    }
    QLView::mouseReleaseEvent(event);
}

// ---- type rows

VaultItemTypeTableCellView::VaultItemTypeTableCellView(std::shared_ptr<FaviconService> faviconService,
                                                       desktop::WindowSystem *windows, QWidget *parent)
    : VaultItemPopupTableCellView(std::move(faviconService), windows, parent) {
    vaultTypeIcon_ = new desktop::ImageView(this);
    vaultTypeIcon_->setGeometry(14, 11, 20, 20);
    vaultTypeName_ = new QLabel(this);
    vaultTypeName_->setGeometry(44, 11, 220, 20);
    vaultTypeName_->setAttribute(Qt::WA_TransparentForMouseEvents);
    arrowImage_ = new desktop::ImageView(this);
    arrowImage_->setGeometry(292, 15, 12, 12);
}

// ---- back rows

VaultItemBackCellView::VaultItemBackCellView(QWidget *parent) : QLView(parent) {
    backLabel_ = new QLabel(QStringLiteral("Back"), this);
    backLabel_->setGeometry(12, 0, 200, 32);
    backLabel_->setAttribute(Qt::WA_TransparentForMouseEvents);
    resize(320, 32);
}

void VaultItemBackCellView::mousePressEvent(QMouseEvent *event) {
    event->accept();
}
void VaultItemBackCellView::enterEvent(QEnterEvent *) {}
void VaultItemBackCellView::leaveEvent(QEvent *) {}

void VaultItemBackCellView::mouseReleaseEvent(QMouseEvent *event) {
    event->accept();
    if (delegate_) delegate_->tableCellViewDidPressBack();
}

}  // namespace hearthcore::screens
