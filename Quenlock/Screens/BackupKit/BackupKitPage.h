// The printable page of the backup kit and the views it is drawn with. BackupKitPDFView is never shown in a
// window: it is filled with the account's e-mail address, its new-device key in display form and the QR code of
// the e-mail-and-key JSON text, and painted into a PDF page of exactly its own size in points (Qt's PDF writer:
// texts stay text, the code is an image at whole-module scale). The page is paper: it keeps its light look
// whatever the appearance.
//
// The key and the code's text are secrets: they are held in wiped memory, and the texts painted from them are
// overwritten once painted.
#pragma once

#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QWidget>
#include <optional>

#include "Hearthcore/Core/Foundation/SecretMemory.h"

class QIODevice;
class QPainter;

namespace quenlock {

// Decoration views: each draws one shape over its whole bounds.
// A rounded rectangle (radius 6) stroked 1 point wide in the grey of white level 173/255, not filled.
class BackupKitPDFBorderedView : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *event) override;
};
// A rounded rectangle (radius 8) filled with the grey of white level 224/255.
class BackupKitPDFStrokedView : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *event) override;
};
// The bounds filled with white.
class BackupKitPDFWhiteView : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *event) override;
};
// A rounded rectangle (radius 3) filled with white: an empty field to write in.
class BackupKitPDFEmptyFieldView : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// A new-device key in its legible form ("BROM-" and five groups, letters, digits and dashes each in their own
// look), painted from wiped memory. On paper the colours are the page's, not the appearance's.
class BackupKitKeyView : public QWidget {
public:
    explicit BackupKitKeyView(double fontSize, QWidget *parent = nullptr);
    ~BackupKitKeyView() override;

    // Takes the key's display form; the previous one is wiped.
    void setKey(hearthcore::SecretString key);
    const hearthcore::SecretString &key() const { return key_; }
    void wipe();
    void setPaper(bool paper) {
        paper_ = paper;
        update();
    }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double fontSize_;
    bool paper_ = false;
    hearthcore::SecretString key_;
};

// Paints the key's legible form with its first line's top left at `origin`.
void paintLegibleKey(QPainter &painter, const hearthcore::SecretString &key, double fontSize, QPointF origin,
                     bool paper);

// The code at whole-module scale: the largest whole number of points a module that fits, centred.
class BackupKitQRCodeView : public QWidget {
public:
    using QWidget::QWidget;
    // One pixel a module; a null image shows nothing.
    void setSymbol(QImage symbol);
    const QImage &symbol() const { return symbol_; }
    // The code's square within the view; empty without a symbol.
    QRect codeRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage symbol_;
};

class BackupKitPDFView : public QWidget {
public:
    // US Letter and A4 both hold it with room to spare.
    static constexpr QSize kPageSize{595, 792};

    explicit BackupKitPDFView(QWidget *parent = nullptr);

    // Fills the page: the key (display form), the address and the QR code of the JSON text. False when no code can
    // be made of the text (too long, or not Latin-1); the page is not fit to print then.
    bool fill(hearthcore::SecretString displayKey, const QString &email, const hearthcore::SecretString &qrText);
    // Writes the page as a one-page PDF into the device; false when Qt's PDF writer fails.
    bool renderPDF(QIODevice &device);
    // Wipes the key from the page.
    void wipe();

    BackupKitKeyView *newDeviceKeyTextField() const { return newDeviceKeyTextField_; }
    QLabel *emailTextField() const { return emailTextField_; }
    BackupKitQRCodeView *qrCodeImageView() const { return qrCodeImageView_; }

private:
    QPointer<BackupKitKeyView> newDeviceKeyTextField_;
    QPointer<QLabel> emailTextField_;
    QPointer<BackupKitQRCodeView> qrCodeImageView_;
};

// The JSON text for the code: the helper's object re-encoded with every character beyond ASCII escaped (\uXXXX),
// so that a code can always be made of it and every decoder reads the same bytes. None when the text is not a
// JSON object with the texts "email" and "new_device_key" (the key not empty).
std::optional<hearthcore::SecretString> backupKitCodeText(const std::string &helperJson);

}  // namespace quenlock
