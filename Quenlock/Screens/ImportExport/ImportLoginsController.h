// The review step of an import: the candidate rows an importer read (from a CSV file or the browser) in a table
// with a tick, a kind, a source and an info cell each; the user ticks what to keep, hovers an info cell for the
// row's details in a popover (secrets masked), and imports. Rows the vault already holds come unticked and are
// counted under the table. While the import runs the button and the ticks are disabled and a busy bar shows;
// a failure is shown with its cause and leaves the rows as they were. The screen reports how it was left to its
// delegate: skipped, back, or imported with the kinds of the items made.
#pragma once

#include <QAbstractTableModel>
#include <QCheckBox>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QTableView>
#include <QTimer>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "Hearthcore/Core/Foundation/Lifetime.h"
#include "Hearthcore/Desktop/Controls/Buttons.h"
#include "Quenlock/Screens/Common/AppViewController.h"
#include "Quenlock/Screens/ImportExport/ImportReviewRules.h"
#include "Quenlock/Screens/ImportExport/ImportScreens.h"

namespace quenlock {

class ImportLoginsController;

class ImportLoginsControllerDelegate {
public:
    virtual ~ImportLoginsControllerDelegate();
    virtual void importLoginsControllerDidSkip(ImportLoginsController &controller) = 0;
    virtual void importLoginsControllerDidGoBack(ImportLoginsController &controller) = 0;
    virtual void importLoginsControllerDidImport(ImportLoginsController &controller,
                                                 const std::set<hearthcore::VaultItemType> &kinds) = 0;
};

// The table's rows over the presenter: the name with its tick, the kind, the source and the info cell.
class ImportRowsModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { siteColumn = 0, typeColumn = 1, sourceColumn = 2, infoColumn = 3 };

    explicit ImportRowsModel(ImportReviewPresenter &presenter, QObject *parent = nullptr);
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    // Everything changed (ticks, the running state).
    void refresh();

signals:
    void rowToggled(int row, bool on);

private:
    ImportReviewPresenter &presenter_;
};

// The details popover's content: two columns of labels and values, then the warning of a row cut short.
class ImportLoginsInfoView : public QFrame {
    Q_OBJECT

public:
    static constexpr int kPopoverWidth = 310;

    explicit ImportLoginsInfoView(QWidget *parent = nullptr);
    // Replaces the whole content with the row's details and resizes to fit them.
    void showDetails(const hearthcore::UnimportedItem &row, bool existing);
};

class ImportLoginsController : public ViewController {
    Q_OBJECT

public:
    static constexpr QSize kSize{800, 560};
    static constexpr int kRowHeight = 24;

    explicit ImportLoginsController(ImportServices services);
    ~ImportLoginsController() override;

    template <class Delegate>
    void setDelegate(Delegate *delegate) {
        delegate_ = delegate;
        delegateObject_ = delegate;
    }
    std::optional<hearthcore::ImportSource> importSource;
    // Shows Skip (the onboarding flow); set before the view loads.
    bool onboarding = false;
    // How many rows go to the importer in one call.
    size_t batchSize = ImportReviewPresenter::kImportBatchSize;

    // Takes the source's rows; the future succeeds after the delay when there is at least one, and fails
    // otherwise. The vault's items are listed meanwhile, so that rows it holds come unticked.
    hearthcore::Future<hearthcore::Unit> preloadItems(
        const hearthcore::Future<std::vector<hearthcore::UnimportedItemPtr>> &items, int delayMs);

    // Actions.
    void addPressed();
    void allToggled(bool on);
    void skipPressed();
    void backPressed();

    const ImportReviewPresenter &presenter() const { return presenter_; }
    // Outlets.
    hearthcore::desktop::QLButton *addButton() const { return addButton_; }
    hearthcore::desktop::QLButton *skipButton() const { return skipButton_; }
    hearthcore::desktop::QLButton *backButton() const { return backButton_; }
    QCheckBox *allCheckBox() const { return allCheckBox_; }
    QTableView *tableView() const { return tableView_; }
    QLabel *errorLabel() const { return errorLabel_; }
    QLabel *existingLabel() const { return existingLabel_; }
    QProgressBar *progressBar() const { return progressBar_; }
    ImportLoginsInfoView *popover() const { return popover_; }

    // The popover for a row (none for -1), and its close after the pointer left.
    void showPopover(int row);
    void closePopover();

protected:
    std::unique_ptr<hearthcore::desktop::QLView> loadView() override;
    void viewDidLoad() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    ImportLoginsControllerDelegate *delegate() const { return delegateObject_ ? delegate_ : nullptr; }
    void refresh();
    void leave();
    void sendBatch();

    ImportServices services_;
    ImportLoginsControllerDelegate *delegate_ = nullptr;
    QPointer<QObject> delegateObject_;
    ImportReviewPresenter presenter_;
    std::vector<hearthcore::UnimportedItemPtr> preloadedItems_;
    std::optional<std::vector<hearthcore::VaultItemPtr>> vaultItems_;
    hearthcore::Lifetime lifetime_;

    ImportRowsModel *model_ = nullptr;
    QPointer<hearthcore::desktop::QLButton> addButton_, skipButton_, backButton_;
    QPointer<QCheckBox> allCheckBox_;
    QPointer<QTableView> tableView_;
    QPointer<QLabel> titleLabel_, errorLabel_, existingLabel_, runningLabel_;
    QPointer<QProgressBar> progressBar_;
    QPointer<ImportLoginsInfoView> popover_;
    QTimer closeTimer_;
    int popoverRow_ = -1;
};

}  // namespace quenlock
