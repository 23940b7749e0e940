#pragma once

#include <QAccessible>
#include <QApplication>
#include <QStringList>
#include <QTest>
#include <QWidget>

// A window as a keyboard and screen-reader user meets it, offscreen: the widgets Tab lands on,
// and the controls a screen reader could not name. The window must be shown and active.
namespace KeyboardCheck {

inline QString describe(const QWidget *w)
{
    return w ? QStringLiteral("%1 %2").arg(QLatin1String(w->metaObject()->className()), w->objectName())
             : QStringLiteral("(none)");
}

// The focus widget after each of `presses` Tab presses, each sent to the widget focus is on.
inline QList<QWidget *> tabPath(QWidget *window, int presses)
{
    QList<QWidget *> path;
    for (int i = 0; i < presses; ++i) {
        QWidget *focus = QApplication::focusWidget();
        QTest::keyClick(focus ? focus : window, Qt::Key_Tab);
        path << QApplication::focusWidget();
    }
    return path;
}

// Shown, enabled widgets of the window that Tab can reach and that have no accessible name.
// A nameless focus proxy (a spin box's line edit) takes the name of the widget it stands for.
inline QStringList unnamedControls(QWidget *window)
{
    const auto name = [](QWidget *w) {
        QAccessibleInterface *a = QAccessible::queryAccessibleInterface(w);
        return a ? a->text(QAccessible::Name).trimmed() : QString();
    };
    QStringList unnamed;
    for (QWidget *w : window->findChildren<QWidget *>()) {
        if (!w->isVisibleTo(window) || !w->isEnabled() || !(w->focusPolicy() & Qt::TabFocus) || w->focusProxy())
            continue;
        QWidget *named = w;
        while (name(named).isEmpty() && named->parentWidget() && named->parentWidget()->focusProxy() == named)
            named = named->parentWidget();
        if (name(named).isEmpty())
            unnamed << describe(w);
    }
    return unnamed;
}

} // namespace KeyboardCheck
