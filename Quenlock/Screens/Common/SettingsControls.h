// The controls the settings window's panes are built from. The check box is the one with behaviour: bound to one
// stored user setting, it reads its state from the user-settings service and writes every click back, disabled
// while a call is under way, putting its state back when a write fails and showing the setting's default when
// the setting cannot be read. The label draws at an opacity of its own, the button shows a highlight view while
// it is held down, and the image view and the slider are classes of their own for the panes to build with.
//
// Main thread only: the service's answers are taken on the main queue.
#pragma once

#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <memory>
#include <optional>

#include "Hearthcore/Core/Model/UserDefaultKey.h"
#include "Hearthcore/Core/Storage/UserSettingsService.h"
#include "Hearthcore/Desktop/Views/BaseViews.h"

namespace quenlock {

class SettingsLabel : public QLabel {
    Q_OBJECT

public:
    explicit SettingsLabel(QWidget *parent = nullptr);
    SettingsLabel(const QString &text, QWidget *parent = nullptr);

    float alpha() const { return alpha_; }
    // Any value but 1 makes the label draw through an opacity of its own from then on; 1 draws it fully.
    void setAlpha(float alpha);
    bool isLayerBacked() const { return layerBacked_; }

private:
    float alpha_ = 1.0F;
    bool layerBacked_ = false;
};

class SettingsButton : public QPushButton {
    Q_OBJECT

public:
    explicit SettingsButton(QWidget *parent = nullptr);
    SettingsButton(const QString &title, QWidget *parent = nullptr);

    // Shown exactly while the button is held down; hidden once set. Held weakly.
    QWidget *highlightedView() const { return highlightedView_; }
    void setHighlightedView(QWidget *view);

private:
    void highlight(bool pressed);
    QPointer<QWidget> highlightedView_;
};

class SettingsCheckbox;

// The pane whose idle-timeout controls follow its lock-after-idle box.
class SettingsCheckboxDelegate {
public:
    virtual ~SettingsCheckboxDelegate();
    virtual SettingsCheckbox *lockAfterIdleCheckbox() const = 0;
    // Reads the stored idle timeout again and sets the timeout controls by the box's state.
    virtual void loadTimeout(bool selectClosest) = 0;
};

class SettingsCheckbox : public QCheckBox {
    Q_OBJECT

public:
    explicit SettingsCheckbox(QWidget *parent = nullptr);
    SettingsCheckbox(const QString &title, QWidget *parent = nullptr);

    // Held weakly.
    void setDelegate(std::weak_ptr<SettingsCheckboxDelegate> delegate) { delegate_ = std::move(delegate); }
    std::optional<hearthcore::UserDefaultKey> option() const { return option_; }
    void setOption(std::optional<hearthcore::UserDefaultKey> option) { option_ = option; }
    // The service the box reads and writes; without one it takes the app's own at its first call.
    void setUserSettingsService(std::shared_ptr<hearthcore::UserSettingsService> service) {
        userSettingsService_ = std::move(service);
    }

    // Reads the setting into the box: disabled until the answer, then enabled and ticked exactly when the stored
    // value is true. A setting that cannot be read shows its default. Nothing without an option.
    void loadState();
    // Writes the box's state to the setting: disabled until the answer; a failed write puts the state back.
    // Nothing without an option.
    void saveState();

    // What a ticked box draws in place of the standard mark ("defaultChecked").
    const QImage &checkedImage() const { return checkedImage_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void setUp();
    std::shared_ptr<hearthcore::UserSettingsService> service();
    void showValue(const hearthcore::PropertyList &value);

    std::weak_ptr<SettingsCheckboxDelegate> delegate_;
    std::optional<hearthcore::UserDefaultKey> option_;
    std::shared_ptr<hearthcore::UserSettingsService> userSettingsService_;
    QImage checkedImage_;
};

class SettingsImageView : public hearthcore::desktop::ImageView {
    Q_OBJECT

public:
    explicit SettingsImageView(QWidget *parent = nullptr) : ImageView(parent) {}
};

class SettingsSlider : public QSlider {
    Q_OBJECT

public:
    explicit SettingsSlider(QWidget *parent = nullptr) : QSlider(Qt::Horizontal, parent) {}
};

// The "defaultChecked" picture: a filled rounded box in the accent colour with a white tick, `size` points large.
QImage defaultCheckedImage(int size, qreal devicePixelRatio);

}  // namespace quenlock
