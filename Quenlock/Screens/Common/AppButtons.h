// The app's own small buttons, placed by its screens:
// - LinkButton: a click opens its web address (and does nothing else);
// - ImageButton: a text button with an optional image on the left, its title in the secondary text colour,
//   sized from its content and showing no highlight while pressed;
// - ChrevonButton: a navigation button, filled and rounded with a thin border, its image 13 points from the
//   left and its title at 41 (16 without an image); pressing it swaps the fill.
// Main thread only.
#pragma once

#include <QColor>
#include <QPushButton>
#include <QRect>
#include <QString>

#include "Hearthcore/Desktop/System/UrlOpener.h"

namespace quenlock {

class LinkButton : public QPushButton {
    Q_OBJECT

public:
    explicit LinkButton(QWidget *parent = nullptr);
    LinkButton(const QString &title, QString linkURL, QWidget *parent = nullptr);

    QString linkURL() const { return linkURL_; }
    void setLinkURL(QString url) { linkURL_ = std::move(url); }
    // Where links are opened (the desktop's handlers when none is set); held weakly.
    void setUrlOpener(hearthcore::desktop::UrlOpener *opener) { opener_ = opener; }

    // Opens the address when it reads as a link with a scheme; an empty or malformed one does nothing. The
    // click is taken as handled in every case.
    bool sendAction();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void setUp();
    QString linkURL_;
    hearthcore::desktop::UrlOpener *opener_ = nullptr;
};

class ImageButton : public QPushButton {
    Q_OBJECT

public:
    static constexpr int kDefaultHeight = 28;
    static constexpr int kTitleOffset = 1;

    explicit ImageButton(QWidget *parent = nullptr);
    ImageButton(const QString &title, const QIcon &image = {}, QWidget *parent = nullptr);

    // The title's width with the button's font, plus 4 and the title offset, plus the image and a gap of 6
    // when there is one, rounded up to a whole point.
    int preferredWidth() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    static constexpr QSize kImageSize{16, 16};

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void setUp();
};

class ChrevonButton : public QPushButton {
    Q_OBJECT

public:
    static constexpr int kImageLeft = 13;
    static constexpr int kTitleLeftWithImage = 41;
    static constexpr int kTitleLeftWithoutImage = 16;
    static constexpr double kCornerRadius = 4.0;

    explicit ChrevonButton(QWidget *parent = nullptr);
    ChrevonButton(const QString &title, const QIcon &image = {}, QWidget *parent = nullptr);

    // The fill painted now: the pressed colour while the button is held down.
    QColor backgroundColor() const { return backgroundColor_; }
    // Where the image and the title are drawn in a frame: only x is set, the rest is the frame's.
    QRect imageRect(const QRect &frame) const;
    QRect titleRect(const QRect &frame) const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void setUp();
    void highlight(bool down);
    QColor backgroundColor_;
};

}  // namespace quenlock
