#pragma once

#include <QString>

class QSqlDatabase;

// The list store's tables, by version. A database records its version in PRAGMA user_version.
//
//   1  CallListEntry, VoicemailListEntry, FaxListEntry (the shared ListEntry columns first),
//      RecentCallsEntry and the fetch-window records CallListRequest, VoicemailListRequest,
//      FaxListRequest. Times are INTEGER milliseconds since 1970 UTC; flags are 0/1.
//   2  descriptionKey and numberKey on the three entry tables: the description and the number the
//      search field looks at, folded for case- and accent-free matching (fold()), kept by the
//      store whenever the description changes; an index for the unread counts.
//   3  <Entry table>Search: a trigram full-text index over those two columns (external content,
//      kept by triggers), so that a search word of three or more characters is an index look-up
//      instead of a scan of the whole list.
//
// A new version adds one migration step and updates the fresh schema; the schema test builds
// both and compares them table by table.
class KVListSchema {
public:
    static constexpr int CurrentVersion = 3;

    static int version(QSqlDatabase &db);
    // Creates the newest schema in an empty database.
    static bool createFresh(QSqlDatabase &db, QString *error);
    // Creates the tables of version 1 (for migrating databases of the first release and for tests).
    static bool createVersion1(QSqlDatabase &db, QString *error);
    // Runs the migrations from the database's version up to `to`, inside one transaction.
    static bool migrate(QSqlDatabase &db, int to, QString *error);

    // The form the search compares: case folded, accents removed (so "Müller" matches "muller").
    static QString fold(const QString &text);
};
