#include "Quenlock/Screens/VaultContent/DateFooterView.h"

#include <QVBoxLayout>

#include "Hearthcore/Screens/Common/Localized.h"
#include "Quenlock/Screens/VaultContent/VaultContentRules.h"

namespace quenlock {

DateFooterView::DateFooterView(QWidget *parent) : QWidget(parent) {
    setObjectName("dateFooter");
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(2);
    created_ = new QLabel(this);
    created_->setObjectName("createdTimeLabel");
    updated_ = new QLabel(this);
    updated_->setObjectName("updatedTimeLabel");
    for (QLabel *label : {created_, updated_}) {
        label->setForegroundRole(QPalette::PlaceholderText);
        QFont small = label->font();
        small.setPointSizeF(small.pointSizeF() * 0.85);
        label->setFont(small);
        column->addWidget(label);
    }
    created_->setAccessibleName(hearthcore::screens::localized("Created"));
    updated_->setAccessibleName(hearthcore::screens::localized("Last Modified"));
    bind(std::nullopt, std::nullopt);
}

void DateFooterView::bind(std::optional<hearthcore::Date> created, std::optional<hearthcore::Date> updated) {
    const DateFooterLines lines = dateFooterLines(created, updated);
    created_->setText(lines.created);
    created_->setHidden(lines.createdHidden);
    updated_->setText(lines.updated);
    updated_->setHidden(lines.updatedHidden);
}

}  // namespace quenlock
