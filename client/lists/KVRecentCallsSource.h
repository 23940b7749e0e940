#pragma once

#include <QList>
#include <QPair>
#include <QString>

// The numbers the user dialled recently, as the status menu's recent-calls submenu and the call
// window see them. The list store implements it; the tray and the call window hold a pointer to
// this interface only, so they need neither the store nor SQL.
//
// Thread: main thread only. Ownership: the implementer is owned by the client application object.
class KVRecentCallsSource {
public:
    // Longest list recentCallList() returns.
    static constexpr int MaximumRecentCalls = 30;

    virtual ~KVRecentCallsSource() = default;

    // True when at least one recent call is stored (the submenu is enabled only then).
    virtual bool recentCallsAvailable() const = 0;

    // Up to MaximumRecentCalls entries, most recently dialled first: (name, number). The name is
    // empty when none was chosen at the first dial; the menu then shows the bare number.
    virtual QList<QPair<QString, QString>> recentCallList() const = 0;

    // Records a dialled number: a new number is stored with the given name (empty when none was
    // selected); a number already stored keeps its first name and only gets the current time as
    // its call date. Saved at once; a failed save is logged.
    virtual void addRecentCall(const QString &number, const QString &name = QString()) = 0;
};
