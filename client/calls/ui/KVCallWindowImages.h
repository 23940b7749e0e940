#pragma once

#include <QPixmap>
#include <QString>

// The call window's images by their names ("unknown", "mobile", "mobile_over", "home", "buero",
// "fax", "intern", "Icon-tel-other", "resizer", each phone image also with "_over" for a
// highlighted row). Drawn once per name and size and cached; unknown names give a null pixmap.
// Thread: GUI thread.
namespace KVCallWindowImages {

QPixmap pixmap(const QString &name, int size);

} // namespace KVCallWindowImages
