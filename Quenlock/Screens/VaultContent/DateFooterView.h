// The footer under a note: when it was created and, when that differs, when it last changed.
#pragma once

#include <QLabel>
#include <QWidget>
#include <optional>

#include "Hearthcore/Core/Foundation/DateHelpers.h"

namespace quenlock {

class DateFooterView final : public QWidget {
    Q_OBJECT

public:
    explicit DateFooterView(QWidget *parent = nullptr);
    void bind(std::optional<hearthcore::Date> created, std::optional<hearthcore::Date> updated);
    QLabel *createdTimeLabel() const { return created_; }
    QLabel *updatedTimeLabel() const { return updated_; }

private:
    QLabel *created_, *updated_;
};

}  // namespace quenlock
