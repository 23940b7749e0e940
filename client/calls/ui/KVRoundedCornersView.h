#pragma once

#include <QWidget>

// The rounded body of a quick-dial window. With lines (the submenu) it is white with grey lines
// between rows; otherwise it takes the window colour. A resizable window gets a footer below a
// grey line with the grip in its right corner; the rows go in contentLayout().
class KVRoundedCornersView : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal CornerRadius = 5.0;
    static constexpr int FooterHeight = 23;

    KVRoundedCornersView(bool lines, QWidget *parent);

    bool lines() const { return m_lines; }
    void setResizable(bool resizable);
    // Where the scroll view of rows goes; it fills everything above the footer.
    void setRowsView(QWidget *view);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    const bool m_lines;
    bool m_resizable = false;
    QWidget *m_rowsView = nullptr;
};
