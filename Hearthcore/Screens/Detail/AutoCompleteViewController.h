// The website suggestions shown under the name of a new login: entries of the favicon index whose title or
// address holds the typed text, best-ranked first, at most five rows, steered by the arrows and Return or by the
// pointer, which share one highlight. Main thread only.
#pragma once

#include <QObject>
#include <QPointer>
#include <memory>
#include <vector>

#include "Hearthcore/Screens/Common/FaviconService.h"
#include "Hearthcore/Screens/List/VaultItemRows.h"

class QVBoxLayout;

namespace hearthcore::screens {

// The matches of `substring` among `entries` (in their order): title, else address, holds it regardless of
// case; sorted by rank, ascending and stable.
std::vector<FaviconElement> autoCompleteMatches(const std::vector<FaviconElement> &entries, const QString &substring);
// The table's height for a number of matches: 56 points a match, at most 280.
double autoCompleteTableHeight(std::size_t matches);
// The row the highlight moves to from `current` (-1: none); none when it would leave the shown rows.
std::optional<int> movedHighlight(int current, int increment, int shownRows);

class AutoCompleteViewController;

class AutoCompleteViewControllerDelegate {
public:
    virtual ~AutoCompleteViewControllerDelegate() = default;
    virtual void autoCompleteViewControllerDidSelectItem(AutoCompleteViewController &controller,
                                                         const FaviconElement &item) = 0;
};

class AutoCompleteViewController : public QObject, public VaultItemPopupTableCellViewDelegate {
    Q_OBJECT

public:
    static constexpr int kMaxSuggestions = 5;
    static constexpr double kRowHeight = 54;

    // The favicon service is looked up in the process's container on first use when none is given.
    explicit AutoCompleteViewController(std::shared_ptr<FaviconService> faviconService = nullptr,
                                        QObject *parent = nullptr);
    ~AutoCompleteViewController() override;

    QWidget *view();
    std::weak_ptr<AutoCompleteViewControllerDelegate> autoCompleteDelegate;

    bool autoComplete(const QString &substring);
    void showController();
    void highlightPrevious() { highlight(-1); }
    void highlightNext() { highlight(+1); }
    bool isHighlighted() const { return highlightedRow() >= 0; }
    void selectHighlighted();

    int numberOfRows() const;
    double tableHeight() const { return tableHeight_; }
    const std::vector<FaviconElement> &options() const { return autoCompleteOptions_; }
    const std::vector<VaultItemPopupTableCellView *> &rows() const { return rows_; }

    // VaultItemPopupTableCellViewDelegate
    void tableCellViewDidSelect(VaultItemPopupTableCellView &row) override;
    void tableCellViewDidHighlightFromHover(VaultItemPopupTableCellView &row) override;

private:
    void highlight(int increment);
    int highlightedRow() const;
    std::shared_ptr<FaviconService> favicons();

    std::shared_ptr<FaviconService> faviconService_;
    std::vector<FaviconElement> suggestionPossibilities_;
    std::vector<FaviconElement> autoCompleteOptions_;
    QPointer<QWidget> view_;
    QVBoxLayout *layout_ = nullptr;
    std::vector<VaultItemPopupTableCellView *> rows_;
    double tableHeight_ = 0;
};

}  // namespace hearthcore::screens
