// The small text controls of the search bar and the one-time code: the vault list's search box (its own
// placeholder, caret and selection colours, focus told to a delegate), the 32-high search field whose
// magnifier can be replaced, and the code character view.
#pragma once

#include <QColor>
#include <QLineEdit>
#include <QTextEdit>
#include <memory>
#include <optional>

#include "Hearthcore/Core/Foundation/Event.h"

namespace hearthcore::desktop {

class SearchField;

class SearchFieldDelegate {
public:
    virtual ~SearchFieldDelegate();
    virtual void searchFieldDidBecomeFirstResponder(SearchField &field) = 0;
    virtual void searchFieldDidResignFirstResponder(SearchField &field) = 0;
};

class SearchField : public QLineEdit {
    Q_OBJECT

public:
    explicit SearchField(QWidget *parent = nullptr);
    ~SearchField() override;

    void setDelegate(std::weak_ptr<SearchFieldDelegate> delegate) { delegate_ = std::move(delegate); }
    QColor insertionColor() const { return insertionColor_; }
    void setInsertionColor(const QColor &colour);
    // The placeholder's colour: the one set, else the kit's placeholder colour of the appearance.
    QColor placeholderColor() const;
    void setPlaceholderColor(std::optional<QColor> colour);
    QColor selectedColor() const { return selectedColor_; }
    void setSelectedColor(const QColor &colour);

protected:
    void focusInEvent(QFocusEvent *event) override;
    bool event(QEvent *event) override;

private:
    void applyColours();
    std::weak_ptr<SearchFieldDelegate> delegate_;
    // Qt draws the caret in the text colour; the insertion colour is kept for the screens that read it.
    QColor insertionColor_{Qt::black};
    std::optional<QColor> placeholderColor_;
    QColor selectedColor_{Qt::white};
    std::shared_ptr<int> appearanceToken_ = std::make_shared<int>(0);
    std::shared_ptr<Disposable> appearanceSubscription_;
};

// A search field 32 high with a magnifier (the kit's own, or the image named by `searchIconPath`) and a clear
// button.
class QLSearchField : public QLineEdit {
    Q_OBJECT

public:
    static constexpr int kHeight = 32;
    explicit QLSearchField(QWidget *parent = nullptr);
    std::optional<QString> searchIconPath() const { return searchIconPath_; }
    // A name with no image leaves the field without a magnifier.
    void setSearchIconPath(std::optional<QString> name);
    QAction *searchAction() const { return search_; }

private:
    std::optional<QString> searchIconPath_;
    QAction *search_;
};

// The view one character of a one-time code is typed into: it repaints whole whenever it repaints.
class XTextField : public QTextEdit {
    Q_OBJECT

public:
    explicit XTextField(QWidget *parent = nullptr) : QTextEdit(parent) {}
    void setNeedsDisplay() { viewport()->update(); }
};

}  // namespace hearthcore::desktop
