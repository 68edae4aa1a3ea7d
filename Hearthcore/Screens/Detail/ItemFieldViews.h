// The item form's value fields: the base field (title, content area, the hover overlay with its tool-tip
// buttons, the main app's and the helper's layouts), the text field with dirty tracking, its masked variant
// for secrets, the read-only date row, and the row label that lets the mouse through.
#pragma once

#include <QLabel>
#include <QPointer>
#include <memory>
#include <optional>
#include <vector>

#include "Hearthcore/Core/Foundation/SecretMemory.h"
#include "Hearthcore/Desktop/Controls/Tooltip.h"
#include "Hearthcore/Desktop/Text/TextInputView.h"
#include "Hearthcore/Desktop/Views/QLView.h"
#include "Hearthcore/Screens/Detail/ItemField.h"

namespace hearthcore::screens {

class BaseItemFieldView : public QWidget {
    Q_OBJECT

public:
    enum class WidthMode { regular, narrow };
    static constexpr double kPadding = 7;
    static constexpr double kTitleWidth = 165;
    static constexpr double kTitleGap = 18;
    // 33 in the main app, 28 in the helper.
    static double standardHeight();
    static double widthOf(WidthMode mode) { return mode == WidthMode::regular ? 330 : 200; }

    BaseItemFieldView();
    ~BaseItemFieldView() override;

    bool isEditing() const { return isEditing_; }
    // Every write lays out the mode again, also when the value is unchanged.
    void setEditingMode(bool editing);
    QString title() const { return titleView_->text(); }
    // Also the name screen readers give the field's editors.
    void setTitle(const QString &title);
    bool hasTitle() const { return hasTitle_; }
    void setHasTitle(bool hasTitle);
    QColor hoverColor;
    std::optional<QColor> tooltipBackgroundColorOverride;

    virtual std::vector<desktop::TooltipType> viewHoverOptions() const { return {desktop::TooltipType::copy}; }
    virtual std::vector<desktop::TooltipType> editHoverOptions() const { return {}; }
    virtual WidthMode viewModeWidth() const { return WidthMode::regular; }
    virtual WidthMode editModeWidth() const { return WidthMode::regular; }
    virtual void setupViewMode();
    virtual void tooltipClicked(desktop::TooltipType type);

    QLabel *titleView() const { return titleView_; }
    desktop::QLView *contentView() const { return contentView_; }
    desktop::QLView *tooltipOverlay() const { return tooltipOverlay_; }
    const std::optional<std::vector<desktop::TooltipType>> &currentHoverOptions() const { return currentHoverOptions_; }
    std::vector<desktop::QLTooltipButton *> tooltipButtons() const;
    double tooltipRightPadding() const { return tooltipRightPadding_; }
    double contentWidth() const { return contentWidth_; }
    // The overlay's offsets from the content's top and right edge and its height less the content's.
    double overlayTopInset() const { return overlayTop_; }
    double overlayRightInset() const { return overlayRight_; }
    double overlayHeightInset() const { return overlayHeight_; }
    double overlayWidth() const { return overlayWidth_; }
    // Where the content starts (y-down from the field's top) and its left edge.
    QRectF contentFrame() const;

    void setHovered(bool hovered);
    // Brings the content's and the overlay's layer colours up to date with the state.
    void refreshLayers() { updateLayer(); }

protected:
    virtual void updateLayer();
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void layOut();

private:
    struct Clicks;
    bool isEditing_ = false;
    bool hasTitle_ = true;
    QLabel *titleView_;
    desktop::QLView *contentView_;
    desktop::QLView *tooltipOverlay_;
    std::shared_ptr<Clicks> clicks_;
    std::optional<std::vector<desktop::TooltipType>> currentHoverOptions_;
    double tooltipRightPadding_ = 0;
    double contentWidth_ = 330;
    double overlayTop_ = 0, overlayRight_ = 0, overlayHeight_ = 0, overlayWidth_ = 25;
};

class TextItemFieldView : public BaseItemFieldView, public ItemField {
    Q_OBJECT

public:
    TextItemFieldView();

    bool isActive = true;
    desktop::QLTextInputView *textView() const { return textView_; }
    virtual QString text() const { return textView_->text(); }
    virtual void setText(const QString &text) { textView_->setText(text); }

    std::vector<desktop::TooltipType> editHoverOptions() const override { return {desktop::TooltipType::copy}; }
    void setupViewMode() override;

    // ItemField: dirty until the first resetDirty(), then while the text differs from the text at that call.
    bool isDirty() const override { return !oldValue_ || *oldValue_ != text(); }
    bool isEditing() const override { return BaseItemFieldView::isEditing(); }
    void setEditing(bool editing) override { setEditingMode(editing); }
    QString copyValue() const override { return text(); }
    std::shared_ptr<FormFieldViewDelegate> delegate() const override { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<FormFieldViewDelegate> delegate) override { delegate_ = std::move(delegate); }
    void clear() override { textView_->setText({}); }
    void resetDirty() override { oldValue_ = text(); }

protected:
    void updateLayer() override;
    void focusInEvent(QFocusEvent *event) override;

private:
    std::weak_ptr<FormFieldViewDelegate> delegate_;
    std::optional<QString> oldValue_;
    desktop::QLTextInputView *textView_;
};

// The masked secret field: the secret is kept apart from what is shown, a mask of fixed length (the secret's
// length is not shown) until revealed, then the secret in the bold mono face.
class SecureTextItemFieldView final : public TextItemFieldView {
    Q_OBJECT

public:
    static constexpr double kMaskedBaselineOffset = 2;

    SecureTextItemFieldView();
    QString text() const override;
    void setText(const QString &text) override;
    bool isRevealed() const { return isRevealed_; }
    // The input view's attributes. Written, they gain the revealed face while revealed and the raised
    // baseline of the mask while masked; nothing else is changed.
    const std::optional<desktop::TextAttributes> &stringAttributes() const { return textView()->stringAttributes(); }
    void setStringAttributes(std::optional<desktop::TextAttributes> attributes);
    std::vector<desktop::TooltipType> viewHoverOptions() const override {
        return {desktop::TooltipType::reveal, desktop::TooltipType::copy};
    }
    std::vector<desktop::TooltipType> editHoverOptions() const override { return viewHoverOptions(); }
    void tooltipClicked(desktop::TooltipType type) override;
    // The face of the revealed secret.
    static QFont revealedFont();

private:
    void show();
    SecretString actualText_;
    bool isRevealed_ = false;
};

// A read-only row of the item form ("Created:", "Last Modified:"); a row without a value hides itself.
class FormTextView final : public QWidget {
    Q_OBJECT

public:
    static constexpr double kVerticalSpacing = 1;
    static constexpr double kFirstVerticalPadding = 23;
    static constexpr double kRowHeight = 20;

    FormTextView(const QString &title, bool isFirstItem, QWidget *parent = nullptr);
    QString value() const { return valueTextField_->text(); }
    void setValue(const QString &value);
    QLabel *titleTextField() const { return titleTextField_; }
    QLabel *valueTextField() const { return valueTextField_; }
    double heightConstant() const { return height_; }

private:
    QLabel *titleTextField_;
    QLabel *valueTextField_;
    double height_ = kRowHeight;
};

// The title and subtitle of an item row: a label that never takes the mouse, so clicks reach the row.
class VaultItemsTextField final : public QLabel {
    Q_OBJECT

public:
    explicit VaultItemsTextField(QWidget *parent = nullptr);
};

}  // namespace hearthcore::screens
