// The CSV step of an import: a dashed drop area takes a CSV file dropped on it (the first local file of the drop,
// ".csv" in any letter case) or chosen with its browse button in the file dialog; the step then shows its spinner
// until its owner, who reads the file, answers: the initial state again once the review is shown, or the
// invalid-file state with the reason and Try Again. Back leaves the step; Skip (onboarding only) leaves the import.
// While the file is read, Back, Try Again and the drop area are hidden, so no second file can be given.
#pragma once

#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QPropertyAnimation>
#include <QString>
#include <QVariantAnimation>
#include <functional>
#include <memory>
#include <optional>

#include "Hearthcore/Core/Foundation/SharedError.h"
#include "Hearthcore/Desktop/Controls/Buttons.h"
#include "Quenlock/Screens/Common/AppViewController.h"
#include "Quenlock/Screens/ImportExport/ImportReviewRules.h"

namespace quenlock {

class ImportCsvController;

class ImportCsvControllerDelegate {
public:
    virtual ~ImportCsvControllerDelegate();
    virtual void importCsvControllerDidGoBack(ImportCsvController &controller) = 0;
    virtual void importCsvControllerDidSkip(ImportCsvController &controller) = 0;
    // The file's absolute path.
    virtual void importCsvControllerDidReceiveFile(ImportCsvController &controller, const QString &path) = 0;
};

// The spinner the step shows while its file is read: a ring turning around a CSV file icon; on failure the ring
// stops and goes, an error mark shows and the view shakes once.
class CsvLoadingSpinner : public QWidget {
    Q_OBJECT

public:
    explicit CsvLoadingSpinner(QWidget *parent = nullptr);
    void startSpinning();
    void showError();
    // Hidden, the ring stopped.
    void stop();
    bool isSpinning() const { return spinning_; }
    bool showsError() const { return error_; }
    QSize sizeHint() const override { return {96, 96}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    // The ring stops turning while the spinner is out of sight.
    void hideEvent(QHideEvent *event) override;

private:
    bool spinning_ = false;
    bool error_ = false;
    qreal angle_ = 0;
    QVariantAnimation rotation_;
    QPointer<QPropertyAnimation> shake_;
};

// The drop area: a dashed box that highlights while an acceptable file hovers over it.
class DragDropBox : public QFrame {
    Q_OBJECT

public:
    explicit DragDropBox(QWidget *parent = nullptr);
    bool receivingDrag() const { return receivingDrag_; }
    hearthcore::desktop::QLButton *browseButton() const { return browseButton_; }
    QLabel *dropLabel() const { return dropLabel_; }

    // The file chosen in the dialog; the test's hook replaces the dialog.
    std::function<std::optional<QString>(QWidget *parent)> chooseFile;

signals:
    void receivingDragChanged(bool on);
    void fileReceived(const QString &path);

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void setReceivingDrag(bool on);
    void browseForFile();

    bool receivingDrag_ = false;
    QPointer<QLabel> mainLabel_, dropLabel_;
    QPointer<hearthcore::desktop::QLButton> browseButton_;
};

// The file dialog's answer: a CSV file chosen (non-native in tests, the portal's where the desktop offers one).
std::optional<QString> chooseCsvFile(QWidget *parent);

class ImportCsvController : public ViewController {
    Q_OBJECT

public:
    static constexpr QSize kSize{800, 560};

    ImportCsvController();
    ~ImportCsvController() override;

    template <class Delegate>
    void setDelegate(Delegate *delegate) {
        delegate_ = delegate;
        delegateObject_ = delegate;
    }
    // Inside onboarding Skip is offered; set before the view loads.
    bool onboarding = true;

    void showInitialState();
    void showInvalidFileState(const hearthcore::SharedError &error);
    // A file given by the drop area or the dialog.
    void receiveFile(const QString &path);
    CsvStepState state() const { return state_; }

    // Actions.
    void backPressed();
    void skipPressed();
    void tryAgainPressed();

    // Outlets.
    DragDropBox *dragDropArea() const { return dragDropArea_; }
    CsvLoadingSpinner *spinner() const { return spinner_; }
    QLabel *mainLabel() const { return mainLabel_; }
    QLabel *subLabel() const { return subLabel_; }
    QLabel *errorLabel() const { return errorLabel_; }
    hearthcore::desktop::QLButton *backButton() const { return backButton_; }
    hearthcore::desktop::QLButton *skipButton() const { return skipButton_; }
    hearthcore::desktop::QLButton *tryAgainButton() const { return tryAgainButton_; }

protected:
    std::unique_ptr<hearthcore::desktop::QLView> loadView() override;
    void viewDidLoad() override;

private:
    ImportCsvControllerDelegate *delegate() const { return delegateObject_ ? delegate_ : nullptr; }
    void apply(CsvStepState state, const std::optional<hearthcore::SharedError> &error);

    ImportCsvControllerDelegate *delegate_ = nullptr;
    QPointer<QObject> delegateObject_;
    CsvStepState state_ = CsvStepState::initial;

    QPointer<DragDropBox> dragDropArea_;
    QPointer<CsvLoadingSpinner> spinner_;
    QPointer<QLabel> mainLabel_, subLabel_, errorLabel_, howToExportLabel_;
    QPointer<hearthcore::desktop::QLButton> backButton_, skipButton_, tryAgainButton_;
};

}  // namespace quenlock
