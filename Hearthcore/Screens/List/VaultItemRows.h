// The rows of the vault item lists: the 54-point row of one item (also each website suggestion of the
// autocomplete popup), the row of an item type or the password generator, and a back row. An item row paints
// its own background from its state (selected, list focused, application active, hovered), follows the mouse
// for hover and tells its delegate of clicks, hover, right clicks and its ellipsis button; while it has a
// delegate, the table does not see its clicks. Main thread only.
#pragma once

#include <QLabel>
#include <QPointer>
#include <QTextLayout>
#include <memory>
#include <optional>
#include <utility>

#include "Hearthcore/Core/Model/Vault.h"
#include "Hearthcore/Core/Model/VaultItem.h"
#include "Hearthcore/Core/Model/VaultItemType.h"
#include "Hearthcore/Desktop/Controls/Buttons.h"
#include "Hearthcore/Desktop/Views/BaseViews.h"
#include "Hearthcore/Desktop/Views/QLView.h"
#include "Hearthcore/Desktop/Windows/WindowSystem.h"
#include "Hearthcore/Screens/Common/FaviconService.h"

namespace hearthcore::screens {

class VaultItemPopupTableCellView;

class VaultItemPopupTableCellViewDelegate {
public:
    virtual ~VaultItemPopupTableCellViewDelegate() = default;
    virtual void tableCellViewDidSelect(VaultItemPopupTableCellView &row) = 0;
    virtual void tableCellViewDidHighlightFromHover(VaultItemPopupTableCellView &row) = 0;
    // Optional: answer whether they are handled.
    virtual bool respondsToRightButtonDown() const { return false; }
    virtual void tableCellViewRightButtonDown(VaultItemPopupTableCellView &) {}
    virtual bool respondsToActionItemPressed() const { return false; }
    virtual void actionItemPressed(const VaultItemPtr &, VaultItemPopupTableCellView &) {}
};

// Where the search term shows in `name`, found without regard to case on the name itself (never on a
// lower-cased copy, whose length may differ); none unless the term is set, not longer than the name, and in it.
std::optional<std::pair<int, int>> searchHighlight(const QString &name, const std::optional<QString> &term);

// The title of an item row: a name with the search term's place in it marked in the search colours. It holds
// the rich text that says so (its text()), and draws what a rich-text label draws of it from a layout kept
// from one paint to the next, made again only when the title, the font, the width or the alignment change.
// A text set on it as on any label, or a name whose spacing the rich text would fold, draws as a label does.
class VaultItemTitleLabel final : public QLabel {
    Q_OBJECT

public:
    explicit VaultItemTitleLabel(QWidget *parent = nullptr);
    void setTitle(const QString &name, std::optional<std::pair<int, int>> mark);
    // Whether the title as last set draws from the kept layout.
    bool drawsFromLayout() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void makeLayout(int width);

    QString markup_, name_;
    std::optional<std::pair<int, int>> mark_;
    QColor markBackground_, markText_;
    std::unique_ptr<QTextLayout> layout_;
    QFont layoutFont_;
    int layoutWidth_ = -1;
    Qt::Alignment layoutAlignment_;
};

// What a row paints in a state: the first matching row of the table decides.
struct RowPaint {
    QColor background, title, subtitle;
};
struct RowColors {
    QColor activeColor, inactiveColor, focusColor, highlightColor, baseColor, detailFontColor, titleFontColor,
        pressedFontColor;
    static RowColors standard();
};
RowPaint rowPaint(const RowColors &colors, bool active, bool focused, bool windowFocused, bool highlighted);

class VaultItemPopupTableCellView : public desktop::QLView {
    Q_OBJECT

public:
    static constexpr double kCellHeight = 54.0;
    static constexpr double kFaviconFontSize = 20.0;

    // `windows` tells whether the application is active and when that changes; may be none (always active).
    VaultItemPopupTableCellView(std::shared_ptr<FaviconService> faviconService, desktop::WindowSystem *windows,
                                QWidget *parent = nullptr);
    ~VaultItemPopupTableCellView() override;

    RowColors colors = RowColors::standard();
    void setBaseColor(const QColor &colour);

    void setup(bool showFavIcon);
    void updateTracking();
    void enableHover();
    void disableHover();
    bool hasHover() const { return highlighted_; }
    void setHover(bool hover) { setHighlighted(hover); }
    void refreshFavIcon(const std::optional<FaviconElement> &favIcon, const std::optional<QImage> &favIconImage);
    void prepareForReuse();
    QString accessibilityLabel() const;

    bool active() const { return active_; }
    void setActive(bool active);
    bool focused() const { return focused_; }
    void setFocused(bool focused);
    bool enableTracking() const { return enableTracking_; }
    bool highlighted() const { return highlighted_; }
    // Every assignment of true tells the delegate, also when the row already was highlighted.
    void setHighlighted(bool highlighted);
    const std::optional<QString> &searchTerm() const { return searchTerm_; }
    void setSearchTerm(std::optional<QString> term);
    bool windowFocused() const { return windowFocused_; }
    void setWindowFocused(bool focused);
    const std::optional<FaviconElement> &faviconItem() const { return faviconItem_; }
    void setFaviconItem(std::optional<FaviconElement> element);
    const VaultItemPtr &vaultItem() const { return vaultItem_; }
    void setVaultItem(VaultItemPtr item);
    bool isImageBorderShown() const { return imageBorderShown_; }
    void setImageBorderShown(bool shown);
    void setDelegate(VaultItemPopupTableCellViewDelegate *delegate) { delegate_ = delegate; }
    VaultItemPopupTableCellViewDelegate *delegate() const { return delegate_; }

    desktop::FaviconItemImageView *itemImageView() const { return itemImageView_; }
    VaultItemTitleLabel *titleLabel() const { return titleLabel_; }
    QLabel *detailLabel() const { return detailLabel_; }
    desktop::QLButton *ellipsisButton() const { return ellipsisButton_; }
    desktop::QLGradientView *gradientView() const { return gradientView_; }
    // The painted state, as the last layer update left it.
    const RowPaint &painted() const { return painted_; }

    void updateLayer() override;
    void ellipsisPressed();

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void reload();
    void showTitle();
    bool mouseInside() const;
    void markNeedsDisplay();

    std::shared_ptr<FaviconService> faviconService_;
    desktop::WindowSystem *windows_;
    std::shared_ptr<QPointer<VaultItemPopupTableCellView>> activityTarget_;
    std::shared_ptr<Disposable> activity_;
    bool showFavIcon_ = true, active_ = false, focused_ = true, enableTracking_ = true, highlighted_ = false,
         windowFocused_ = true, imageBorderShown_ = true;
    std::optional<QString> searchTerm_;
    std::optional<FaviconElement> faviconItem_;
    VaultItemPtr vaultItem_;
    VaultItemPopupTableCellViewDelegate *delegate_ = nullptr;
    RowPaint painted_;

    QPointer<desktop::FaviconItemImageView> itemImageView_;
    QPointer<VaultItemTitleLabel> titleLabel_;
    QPointer<QLabel> detailLabel_;
    QPointer<desktop::QLButton> ellipsisButton_;
    QPointer<desktop::QLGradientView> gradientView_;
};

// The row of an item type (or, for `other`, the password generator) in the list's navigator section.
class VaultItemTypeTableCellView final : public VaultItemPopupTableCellView {
    Q_OBJECT

public:
    VaultItemTypeTableCellView(std::shared_ptr<FaviconService> faviconService, desktop::WindowSystem *windows,
                               QWidget *parent = nullptr);
    desktop::ImageView *arrowImage() const { return arrowImage_; }
    QLabel *vaultTypeName() const { return vaultTypeName_; }
    desktop::ImageView *vaultTypeIcon() const { return vaultTypeIcon_; }
    std::optional<VaultItemType> itemType;

private:
    QPointer<desktop::ImageView> arrowImage_, vaultTypeIcon_;
    QPointer<QLabel> vaultTypeName_;
};

class VaultItemBackTableCellViewDelegate {
public:
    virtual ~VaultItemBackTableCellViewDelegate() = default;
    virtual void tableCellViewDidPressBack() = 0;
};

// A row with one label that reports a release of the mouse on it; presses, enters and exits go no further.
class VaultItemBackCellView final : public desktop::QLView {
    Q_OBJECT

public:
    explicit VaultItemBackCellView(QWidget *parent = nullptr);
    QLabel *backLabel() const { return backLabel_; }
    void setDelegate(VaultItemBackTableCellViewDelegate *delegate) { delegate_ = delegate; }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QPointer<QLabel> backLabel_;
    VaultItemBackTableCellViewDelegate *delegate_ = nullptr;
};

}  // namespace hearthcore::screens
