// The app's critical alerts, after which it quits: installing the helper was refused, the keyring of the
// Secret Service needs to be opened again, and the general failure of the link to the helper. The factory only
// chooses the texts and the buttons; the caller runs the alert and decides what the answers do.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "Hearthcore/Desktop/Controls/Buttons.h"

namespace quenlock {

using hearthcore::desktop::QLButton;
using hearthcore::desktop::QLButtonStyle;

// The general failure; any error that is not a CriticalError gets its alert too.
enum class QLAlertKind { general };
enum class CriticalError { installPermissionDenied = 0, keychainSecAuthError = 1 };

// A modal alert: a bold message, an informative text under it and a row of buttons, left to right in the order
// they were added. The first is the default button. runModal() answers 1000 for the first button, 1001 for the
// second and so on; closing the window counts as the first.
class QLAlert final : public QDialog {
    Q_OBJECT

public:
    static constexpr int kFirstButtonResponse = 1000;

    explicit QLAlert(QWidget *parent = nullptr);
    ~QLAlert() override;

    void setMessageText(const QString &text);
    void setInformativeText(const QString &text);
    QLButton *addButtonWithTitle(const QString &title);

    QString messageText() const { return message_->text(); }
    QString informativeText() const { return informative_->text(); }
    const std::vector<QLButton *> &buttons() const { return buttons_; }
    QStringList buttonTitles() const;

    int runModal();

public slots:
    void reject() override;

private:
    QLabel *message_;
    QLabel *informative_;
    QWidget *buttonRow_;
    std::vector<QLButton *> buttons_;
};

class QLAlertFactory {
public:
    // The alert for a critical error, or the general alert for anything else (nothing given included).
    static std::unique_ptr<QLAlert> alert(std::optional<CriticalError> error);
    static std::unique_ptr<QLAlert> alert(QLAlertKind) { return alert(std::nullopt); }
    static std::unique_ptr<QLAlert> makeAlert(const QString &message, const QString &informative,
                                              const QStringList &buttons);
    // A scanned code or link that carries no new-device key.
    static std::unique_ptr<QLAlert> missingNewDeviceKeyAlert();
};

}  // namespace quenlock
