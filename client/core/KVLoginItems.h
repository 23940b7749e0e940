#pragma once

#include <QString>

// The user's login items as XDG autostart entries: ours is
// $XDG_CONFIG_HOME/autostart/com.orvanti.Client.desktop, starting the given program.
namespace KVLoginItems {
QString entryPath();
// Whether our entry is there and starts this program (a hidden or foreign entry is not ours).
bool isInSessionLoginItems(const QString &program);
// Writes (or rewrites) the entry for the program; false when it cannot be written.
bool addToSessionLoginItems(const QString &program);
bool removeFromSessionLoginItems(const QString &program);
// The desktop-entry "Exec" form of a program path (quoted as the entry format wants).
QString execValue(const QString &program);
} // namespace KVLoginItems
