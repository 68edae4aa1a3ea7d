// The labelled single-line input: a borderless field inside a focus ring, an optional tool-tip button at the
// right edge, a placeholder and a character limit counted in user-perceived characters.
#pragma once

#include <QColor>
#include <QFont>
#include <QMargins>
#include <memory>
#include <optional>

#include "Hearthcore/Desktop/Controls/Tooltip.h"
#include "Hearthcore/Desktop/Text/TextFields.h"
#include "Hearthcore/Desktop/Views/FocusRingView.h"

namespace hearthcore::desktop {

class QLTextInputViewDelegate {
public:
    virtual ~QLTextInputViewDelegate();
    // The user changed the text; also after an edit the character limit cut back.
    virtual void didTextChange() = 0;
};

// Attributes laid over the whole text of an input (a line edit's text has one look throughout).
struct TextAttributes {
    std::optional<QFont> font;
    std::optional<QColor> foreground;
    std::optional<double> letterSpacing;   // points between characters
    std::optional<double> baselineOffset;  // points the text is raised by
    friend bool operator==(const TextAttributes &, const TextAttributes &) = default;
};

class QLTextInputView : public QLFocusRingView {
    Q_OBJECT

public:
    explicit QLTextInputView(std::optional<TooltipType> tooltipType = std::nullopt, QWidget *parent = nullptr);
    ~QLTextInputView() override;

    QString text() const;
    // Does not tell the delegate.
    void setText(const QString &text);
    // Laid over the text after every change; an empty text shows none of them (the placeholder keeps the
    // field's own look) until its first character.
    const std::optional<TextAttributes> &stringAttributes() const { return stringAttributes_; }
    void setStringAttributes(std::optional<TextAttributes> attributes);
    QString placeholder() const;
    void setPlaceholder(const QString &placeholder);
    bool isEditable() const;
    // Also selects the ring's look.
    void setEditable(bool editable);

    // The ring's looks (focused, unfocused) while the field is editable and while it is read-only; setting
    // either selects the look again.
    static QLFocusStates defaultEditableFocusInfo();
    static QLFocusStates defaultNonEditableFocusInfo();
    const QLFocusStates &editableFocusInfo() const { return editableFocusInfo_; }
    void setEditableFocusInfo(const QLFocusStates &info);
    const QLFocusStates &nonEditableFocusInfo() const { return nonEditableFocusInfo_; }
    void setNonEditableFocusInfo(const QLFocusStates &info);
    std::optional<int> characterLimit() const { return characterLimit_; }
    void setCharacterLimit(std::optional<int> limit) { characterLimit_ = limit; }
    bool showIcon() const { return showIcon_; }
    void setShowIcon(bool show);
    void setDelegate(std::weak_ptr<QLTextInputViewDelegate> delegate) { delegate_ = std::move(delegate); }

    QLTextField &inputField() { return *field_; }
    QLTooltipButton *iconView() const { return icon_; }

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    struct FieldEvents;
    void textEdited();
    void focusChanged(bool focused);
    void updateStyle();
    void selectFocusInfo();

    QLTextField *field_;
    QLTooltipButton *icon_ = nullptr;
    std::shared_ptr<FieldEvents> events_;
    std::weak_ptr<QLTextInputViewDelegate> delegate_;
    std::optional<int> characterLimit_;
    bool showIcon_ = false;
    std::optional<TextAttributes> stringAttributes_;
    QLFocusStates editableFocusInfo_ = defaultEditableFocusInfo();
    QLFocusStates nonEditableFocusInfo_ = defaultNonEditableFocusInfo();
    QFont baseFont_;
    QMargins baseMargins_;
    bool styled_ = false;
};

}  // namespace hearthcore::desktop
