#include "Hearthcore/Screens/Detail/AutoCompleteViewController.h"

#include <QVBoxLayout>
#include <algorithm>

#include "Hearthcore/Core/Catalogue/ServiceLookup.h"
#include "Hearthcore/Desktop/Style/Palette.h"

namespace hearthcore::screens {

std::vector<FaviconElement> autoCompleteMatches(const std::vector<FaviconElement> &entries, const QString &substring) {
    const QString needle = substring.toLower();
    std::vector<FaviconElement> matches;
    for (const FaviconElement &entry : entries)
        if (QString::fromStdString(entry.title).toLower().contains(needle) ||
            QString::fromStdString(entry.url).toLower().contains(needle))
            matches.push_back(entry);
    std::stable_sort(matches.begin(), matches.end(),
                     [](const FaviconElement &a, const FaviconElement &b) { return a.rank < b.rank; });
    return matches;
}

double autoCompleteTableHeight(std::size_t matches) {
    return std::min(
        static_cast<double>(matches) * AutoCompleteViewController::kRowHeight + static_cast<double>(matches) * 2,
        280.0);
}

std::optional<int> movedHighlight(int current, int increment, int shownRows) {
    const int next = current + increment;
    if (next < 0 || next >= shownRows) return std::nullopt;
    return next;
}

AutoCompleteViewController::AutoCompleteViewController(std::shared_ptr<FaviconService> faviconService, QObject *parent)
    : QObject(parent), faviconService_(std::move(faviconService)) {}

AutoCompleteViewController::~AutoCompleteViewController() {
    delete view_.data();
}

QWidget *AutoCompleteViewController::view() {
    if (!view_) {
        view_ = new QWidget;
        view_->setObjectName("AutoCompleteController");
        layout_ = new QVBoxLayout(view_);
        layout_->setContentsMargins(0, 0, 0, 0);
        layout_->setSpacing(2);
        view_->setFixedWidth(320);
    }
    return view_;
}

std::shared_ptr<FaviconService> AutoCompleteViewController::favicons() {
    if (!faviconService_) faviconService_ = service<FaviconService>();
    return faviconService_;
}

bool AutoCompleteViewController::autoComplete(const QString &substring) {
    if (suggestionPossibilities_.empty()) {
        if (auto service = favicons())
            for (const auto &[key, element] : service->favicons()) suggestionPossibilities_.push_back(element);
    }
    autoCompleteOptions_ = autoCompleteMatches(suggestionPossibilities_, substring);
    return !autoCompleteOptions_.empty();
}

int AutoCompleteViewController::numberOfRows() const {
    return std::min(static_cast<int>(autoCompleteOptions_.size()), kMaxSuggestions);
}

void AutoCompleteViewController::showController() {
    view();
    for (VaultItemPopupTableCellView *row : rows_) delete row;
    rows_.clear();
    for (int i = 0; i < numberOfRows(); ++i) {
        auto *row = new VaultItemPopupTableCellView(favicons(), nullptr, view_);
        row->setup(true);
        row->setDelegate(this);
        row->colors.baseColor = Qt::transparent;
        row->colors.focusColor = Qt::transparent;
        row->colors.highlightColor = desktop::catalogueColor("QLCellHoverColor").value_or(QColor("#EDF7FF"));
        row->setFaviconItem(autoCompleteOptions_[static_cast<std::size_t>(i)]);
        row->setFixedHeight(static_cast<int>(kRowHeight));
        layout_->addWidget(row);
        rows_.push_back(row);
    }
    tableHeight_ = autoCompleteTableHeight(autoCompleteOptions_.size());
    view_->setFixedHeight(static_cast<int>(tableHeight_));
}

int AutoCompleteViewController::highlightedRow() const {
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i]->highlighted()) return static_cast<int>(i);
    return -1;
}

void AutoCompleteViewController::highlight(int increment) {
    const int current = highlightedRow();
    const auto next = movedHighlight(current, increment, static_cast<int>(rows_.size()));
    if (!next) return;
    if (current >= 0) rows_[static_cast<std::size_t>(current)]->setHighlighted(false);
    rows_[static_cast<std::size_t>(*next)]->setHighlighted(true);
}

void AutoCompleteViewController::selectHighlighted() {
    const int row = highlightedRow();
    if (row < 0) return;
    if (auto delegate = autoCompleteDelegate.lock())
        delegate->autoCompleteViewControllerDidSelectItem(*this, autoCompleteOptions_[static_cast<std::size_t>(row)]);
}

void AutoCompleteViewController::tableCellViewDidSelect(VaultItemPopupTableCellView &row) {
    if (!row.faviconItem()) return;
    if (auto delegate = autoCompleteDelegate.lock())
        delegate->autoCompleteViewControllerDidSelectItem(*this, *row.faviconItem());
}

void AutoCompleteViewController::tableCellViewDidHighlightFromHover(VaultItemPopupTableCellView &row) {
    for (VaultItemPopupTableCellView *other : rows_)
        if (other != &row && other->highlighted()) other->setHighlighted(false);
}

}  // namespace hearthcore::screens
