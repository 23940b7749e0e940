#pragma once

#include <QWidget>

// The bar above a list: a soft vertical gradient of the palette's window colour behind the
// shown list's name and the search field.
class KVScopeBar : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *event) override;
};
