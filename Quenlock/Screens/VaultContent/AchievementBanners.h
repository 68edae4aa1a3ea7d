// The two small banners that slide in along the trailing edge of the vault's content: the share-achievements
// banner, which invites the user to look at and share the achievements, and the tip banner, a title, a
// description and one button. Each is moved by a trailing pin of its superview that carries a fixed identifier;
// the banner slide shows it (constant 20) and its close control hides it (−400) over a quarter of a second. A
// hidden banner stays where it is in the view tree; showing it again is the slide's work.
//
// Main thread only.
#pragma once

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "Hearthcore/Desktop/Animation/ConstraintAnimation.h"
#include "Hearthcore/Desktop/Controls/Buttons.h"
#include "Hearthcore/Desktop/Views/BaseViews.h"

namespace quenlock {

inline constexpr const char *kShareBannerTrailingIdentifier = "kClippyTrailCsrt2";
inline constexpr const char *kTipBannerTrailingIdentifier = "kClippyTrailCsrt";
inline constexpr int kBannerWidth = 380;

// The first constraint installed on the banner's superview with the identifier; none without a superview or
// such a constraint.
std::shared_ptr<hearthcore::desktop::LayoutConstraint> bannerTrailingConstraint(const QWidget &banner,
                                                                                const QString &identifier);
// Pins the banner in `superview` at the trailing edge, filling its height, hidden (−400), and installs the
// trailing constraint under the identifier on the superview; answers it.
std::shared_ptr<hearthcore::desktop::LayoutConstraint> placeBanner(QWidget &banner, QWidget &superview,
                                                                   const QString &identifier);

// What both banners share: a rounded panel with a close control and a submit button.
class BannerView : public hearthcore::desktop::ColoredView {
    Q_OBJECT

public:
    // Run by the submit button; nothing happens without one.
    std::function<void()> submitAction;

    QLabel *titleLabel() const { return titleLabel_; }
    QPushButton *closeButton() const { return closeButton_; }
    hearthcore::desktop::QLButton *submitButton() const { return submitButton_; }
    const QString &trailingIdentifier() const { return identifier_; }

    std::shared_ptr<hearthcore::desktop::LayoutConstraint> trailingConstraint() const {
        return bannerTrailingConstraint(*this, identifier_);
    }
    // Run once a slide out by the close control has ended.
    std::function<void()> didCollapse;

    void submitButtonTapped();
    // Slides the banner out to −400 over 0.25 s; nothing without its constraint.
    void closeButtonTapped();
    bool isClosing() const { return closing_ != nullptr; }

protected:
    BannerView(QString identifier, const QString &title, const QString &submitTitle, QWidget *parent);
    QWidget *body() const { return body_; }
    // The row of buttons under the texts, the submit button last.
    QHBoxLayout *buttonRow() const { return buttonRow_; }

private:
    QString identifier_;
    QPointer<QWidget> body_;
    QHBoxLayout *buttonRow_ = nullptr;
    QPointer<QLabel> titleLabel_;
    QPointer<QPushButton> closeButton_;
    QPointer<hearthcore::desktop::QLButton> submitButton_;
    std::shared_ptr<hearthcore::desktop::ConstraintAnimation> closing_;
};

class QLShareAchievementsBanner final : public BannerView {
    Q_OBJECT

public:
    explicit QLShareAchievementsBanner(QWidget *parent = nullptr);

    // The control of the in-app message the banner is shown for, before the submit control: hidden until it is
    // given the title of the message's button. It runs `messageAction`; nothing happens without one.
    std::function<void()> messageAction;
    hearthcore::desktop::QLButton *messageButton() const { return messageButton_; }
    // Shows the control with the title, or hides it for none.
    void setMessageButtonTitle(const std::optional<QString> &title);

private:
    QPointer<hearthcore::desktop::QLButton> messageButton_;
};

// The tip banner: its texts are its own, nothing in the app gives it an action.
class QLInAppMessageBannerView final : public BannerView {
    Q_OBJECT

public:
    explicit QLInAppMessageBannerView(QWidget *parent = nullptr);
    QLabel *descLabel() const { return descLabel_; }

private:
    QPointer<QLabel> descLabel_;
};

}  // namespace quenlock
