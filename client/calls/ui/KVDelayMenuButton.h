#pragma once

#include <QMenu>
#include <QPointer>
#include <QPushButton>

class QTimer;

// A push button that opens a menu when it is held down: a press released before menuDelay
// seconds is an ordinary click; held longer, buttonMenu pops up just below the button and
// the click is not sent. Without a menu, or with an empty one, it is a plain push button.
class KVDelayMenuButton : public QPushButton {
    Q_OBJECT
    Q_PROPERTY(double menuDelay READ menuDelay WRITE setMenuDelay)
public:
    explicit KVDelayMenuButton(QWidget *parent = nullptr);

    double menuDelay() const { return m_menuDelay; }
    void setMenuDelay(double seconds) { m_menuDelay = seconds; }
    // Not owned.
    QMenu *buttonMenu() const { return m_buttonMenu; }
    void setButtonMenu(QMenu *menu) { m_buttonMenu = menu; }
    // Where the menu's top left corner goes, in global coordinates.
    QPoint menuPosition() const;

Q_SIGNALS:
    void menuShown();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void showButtonMenu();

    double m_menuDelay = 0.0;
    QPointer<QMenu> m_buttonMenu;
    QTimer *m_holdTimer;
    bool m_menuOpenedByHold = false;
};
