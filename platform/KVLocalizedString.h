#pragma once

#include <QString>

// The text of an id of the client's translation tables (id-based .ts files, compiled by
// orvanti_translations), or `fallback` when no table has it; without a fallback, the id
// itself. The one helper for texts whose id is chosen at run time: those ids are listed with
// QT_TRID_NOOP where they are chosen, so that lupdate sees them; a fixed id is written
// qtTrId("Id") in place.
QString KVLocalizedString(const QString &id, const QString &fallback);
QString KVLocalizedString(const QString &id);
