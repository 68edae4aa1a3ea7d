// The drawing parts the screens swap into standard controls: the check-box drawing that shows the title
// without the box, and the masked drawing of a field that is switched between showing and masking a secret.
#pragma once

#include <QObject>
#include <QPointer>
#include <QProxyStyle>

class QCheckBox;
class QLineEdit;

namespace hearthcore::desktop {

// A check box drawn through this style shows its title and no box; it checks and unchecks as any other.
class QLCheckBoxCell final : public QProxyStyle {
    Q_OBJECT

public:
    QLCheckBoxCell();
    // Makes the check box draw through the shared cell.
    static void install(QCheckBox &checkBox);
    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget) const override;
};

// The masked twin of a plain field's drawing. While installed on a field, the field shows bullets, lets
// nothing be copied, cut or dragged out, tells the input method its text is hidden and sensitive, and has no
// context menu; removing the cell (deleting it) gives the field back its own drawing, so one field reveals or
// masks a secret by swapping cells.
class QLSecureTextFieldCell final : public QObject {
    Q_OBJECT

public:
    explicit QLSecureTextFieldCell(QLineEdit &field);
    ~QLSecureTextFieldCell() override;

    bool showBorder() const { return showBorder_; }
    // A one-point grey border on the field while true.
    void setShowBorder(bool show);
    // Stored for the owner; the border does not depend on it, but is applied again.
    bool drawsBackground() const { return drawsBackground_; }
    void setDrawsBackground(bool draws);

    QLineEdit *field() const { return field_; }

private:
    void applyBorder();

    QLineEdit *field_;  // none once the field has begun going
    bool showBorder_ = false;
    bool drawsBackground_ = true;
    // What the field had before the cell came, given back when it goes.
    int echoMode_ = 0;
    Qt::InputMethodHints hints_;
    bool dragEnabled_ = false;
    Qt::ContextMenuPolicy menuPolicy_ = Qt::DefaultContextMenu;
    QString styleSheet_;
};

}  // namespace hearthcore::desktop
