#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QStringList>
#include <QTest>
#include <QWidget>

// A window made as small as the user can make it, offscreen: which of its texts no longer
// fit. Labels that wrap may grow in height instead; everything else keeps its size hint's width.
namespace SqueezeCheck {

inline QStringList cutTexts(QWidget *window)
{
    QApplication::processEvents(); // the layouts take what changed first
    window->resize(1, 1);
    QApplication::processEvents();
    QStringList cut;
    const auto describe = [](const QWidget *w, const QString &text) {
        return QStringLiteral("%1 %2 \"%3\" %4x%5")
            .arg(QLatin1String(w->metaObject()->className()), w->objectName(), text.left(30),
                QString::number(w->width()), QString::number(w->height()));
    };
    for (QWidget *w : window->findChildren<QWidget *>()) {
        if (!w->isVisibleTo(window))
            continue;
        if (auto *label = qobject_cast<QLabel *>(w)) {
            if (label->text().isEmpty())
                continue;
            const bool fits = label->wordWrap() ? label->height() >= label->heightForWidth(label->width())
                                                : label->width() >= label->minimumSizeHint().width();
            if (!fits)
                cut << describe(label, label->text());
        } else if (auto *button = qobject_cast<QAbstractButton *>(w)) {
            if (!button->text().isEmpty() && button->width() < button->sizeHint().width())
                cut << describe(button, button->text());
        } else if (auto *edit = qobject_cast<QLineEdit *>(w)) {
            if (edit->width() < edit->minimumSizeHint().width())
                cut << describe(edit, edit->placeholderText());
        }
    }
    return cut;
}

} // namespace SqueezeCheck
