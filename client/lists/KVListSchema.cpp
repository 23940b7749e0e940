#include "KVListSchema.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

namespace {

// Version 1, exactly as the first release created it.
const char *const Version1[] = {
    "CREATE TABLE CallListEntry (rowid INTEGER PRIMARY KEY, id TEXT NOT NULL UNIQUE, time INTEGER NOT NULL,"
    " callerNumber TEXT NOT NULL DEFAULT '', calledNumber TEXT NOT NULL DEFAULT '',"
    " callDescription TEXT NOT NULL DEFAULT '', fetchDate INTEGER NOT NULL, unread INTEGER NOT NULL DEFAULT 1,"
    " isResolved INTEGER NOT NULL DEFAULT 0, addressBookURI TEXT NOT NULL DEFAULT '',"
    " direction TEXT NOT NULL DEFAULT '', result TEXT NOT NULL DEFAULT '', duration INTEGER NOT NULL DEFAULT 0,"
    " voicemailId TEXT NOT NULL DEFAULT '')",
    "CREATE INDEX CallListEntryTime ON CallListEntry(time)",
    "CREATE TABLE VoicemailListEntry (rowid INTEGER PRIMARY KEY, id TEXT NOT NULL UNIQUE, time INTEGER NOT NULL,"
    " callerNumber TEXT NOT NULL DEFAULT '', calledNumber TEXT NOT NULL DEFAULT '',"
    " callDescription TEXT NOT NULL DEFAULT '', fetchDate INTEGER NOT NULL, unread INTEGER NOT NULL DEFAULT 1,"
    " isResolved INTEGER NOT NULL DEFAULT 0, addressBookURI TEXT NOT NULL DEFAULT '',"
    " mailboxId TEXT NOT NULL DEFAULT '', mailboxName TEXT NOT NULL DEFAULT '', folder TEXT NOT NULL DEFAULT '',"
    " duration INTEGER NOT NULL DEFAULT 0, fileName TEXT NOT NULL DEFAULT '', url TEXT NOT NULL DEFAULT '')",
    "CREATE INDEX VoicemailListEntryTime ON VoicemailListEntry(time)",
    "CREATE TABLE FaxListEntry (rowid INTEGER PRIMARY KEY, id TEXT NOT NULL UNIQUE, time INTEGER NOT NULL,"
    " callerNumber TEXT NOT NULL DEFAULT '', calledNumber TEXT NOT NULL DEFAULT '',"
    " callDescription TEXT NOT NULL DEFAULT '', fetchDate INTEGER NOT NULL, unread INTEGER NOT NULL DEFAULT 1,"
    " isResolved INTEGER NOT NULL DEFAULT 0, addressBookURI TEXT NOT NULL DEFAULT '',"
    " folder TEXT NOT NULL DEFAULT '', isPartial INTEGER NOT NULL DEFAULT 0, fileName TEXT NOT NULL DEFAULT '',"
    " url TEXT NOT NULL DEFAULT '')",
    "CREATE INDEX FaxListEntryTime ON FaxListEntry(time)",
    "CREATE TABLE RecentCallsEntry (rowid INTEGER PRIMARY KEY, phoneNumber TEXT NOT NULL UNIQUE,"
    " name TEXT NOT NULL DEFAULT '', callDate INTEGER NOT NULL)",
    "CREATE INDEX RecentCallsEntryCallDate ON RecentCallsEntry(callDate)",
    "CREATE TABLE CallListRequest (rowid INTEGER PRIMARY KEY, requestId INTEGER NOT NULL,"
    " requestLimit INTEGER NOT NULL DEFAULT 0, requestResult INTEGER NOT NULL DEFAULT -1,"
    " orderDirection TEXT NOT NULL DEFAULT '', startBefore INTEGER, startAfter INTEGER)",
    "CREATE TABLE VoicemailListRequest (rowid INTEGER PRIMARY KEY, requestId INTEGER NOT NULL,"
    " requestLimit INTEGER NOT NULL DEFAULT 0, requestResult INTEGER NOT NULL DEFAULT -1,"
    " orderDirection TEXT NOT NULL DEFAULT '', startBefore INTEGER, startAfter INTEGER)",
    "CREATE TABLE FaxListRequest (rowid INTEGER PRIMARY KEY, requestId INTEGER NOT NULL,"
    " requestLimit INTEGER NOT NULL DEFAULT 0, requestResult INTEGER NOT NULL DEFAULT -1,"
    " orderDirection TEXT NOT NULL DEFAULT '', receivedBefore INTEGER, receivedAfter INTEGER)",
};

// The newest schema in one go. Columns that migrations added stand at the end of their table,
// where ALTER TABLE puts them.
const char *const Fresh[] = {
    "CREATE TABLE CallListEntry (rowid INTEGER PRIMARY KEY, id TEXT NOT NULL UNIQUE, time INTEGER NOT NULL,"
    " callerNumber TEXT NOT NULL DEFAULT '', calledNumber TEXT NOT NULL DEFAULT '',"
    " callDescription TEXT NOT NULL DEFAULT '', fetchDate INTEGER NOT NULL, unread INTEGER NOT NULL DEFAULT 1,"
    " isResolved INTEGER NOT NULL DEFAULT 0, addressBookURI TEXT NOT NULL DEFAULT '',"
    " direction TEXT NOT NULL DEFAULT '', result TEXT NOT NULL DEFAULT '', duration INTEGER NOT NULL DEFAULT 0,"
    " voicemailId TEXT NOT NULL DEFAULT '', descriptionKey TEXT NOT NULL DEFAULT '',"
    " numberKey TEXT NOT NULL DEFAULT '')",
    "CREATE INDEX CallListEntryTime ON CallListEntry(time)",
    "CREATE INDEX CallListEntryUnread ON CallListEntry(unread) WHERE unread = 1",
    "CREATE TABLE VoicemailListEntry (rowid INTEGER PRIMARY KEY, id TEXT NOT NULL UNIQUE, time INTEGER NOT NULL,"
    " callerNumber TEXT NOT NULL DEFAULT '', calledNumber TEXT NOT NULL DEFAULT '',"
    " callDescription TEXT NOT NULL DEFAULT '', fetchDate INTEGER NOT NULL, unread INTEGER NOT NULL DEFAULT 1,"
    " isResolved INTEGER NOT NULL DEFAULT 0, addressBookURI TEXT NOT NULL DEFAULT '',"
    " mailboxId TEXT NOT NULL DEFAULT '', mailboxName TEXT NOT NULL DEFAULT '', folder TEXT NOT NULL DEFAULT '',"
    " duration INTEGER NOT NULL DEFAULT 0, fileName TEXT NOT NULL DEFAULT '', url TEXT NOT NULL DEFAULT '',"
    " descriptionKey TEXT NOT NULL DEFAULT '', numberKey TEXT NOT NULL DEFAULT '')",
    "CREATE INDEX VoicemailListEntryTime ON VoicemailListEntry(time)",
    "CREATE INDEX VoicemailListEntryUnread ON VoicemailListEntry(unread) WHERE unread = 1",
    "CREATE TABLE FaxListEntry (rowid INTEGER PRIMARY KEY, id TEXT NOT NULL UNIQUE, time INTEGER NOT NULL,"
    " callerNumber TEXT NOT NULL DEFAULT '', calledNumber TEXT NOT NULL DEFAULT '',"
    " callDescription TEXT NOT NULL DEFAULT '', fetchDate INTEGER NOT NULL, unread INTEGER NOT NULL DEFAULT 1,"
    " isResolved INTEGER NOT NULL DEFAULT 0, addressBookURI TEXT NOT NULL DEFAULT '',"
    " folder TEXT NOT NULL DEFAULT '', isPartial INTEGER NOT NULL DEFAULT 0, fileName TEXT NOT NULL DEFAULT '',"
    " url TEXT NOT NULL DEFAULT '', descriptionKey TEXT NOT NULL DEFAULT '', numberKey TEXT NOT NULL DEFAULT '')",
    "CREATE INDEX FaxListEntryTime ON FaxListEntry(time)",
    "CREATE INDEX FaxListEntryUnread ON FaxListEntry(unread) WHERE unread = 1",
    "CREATE TABLE RecentCallsEntry (rowid INTEGER PRIMARY KEY, phoneNumber TEXT NOT NULL UNIQUE,"
    " name TEXT NOT NULL DEFAULT '', callDate INTEGER NOT NULL)",
    "CREATE INDEX RecentCallsEntryCallDate ON RecentCallsEntry(callDate)",
    "CREATE TABLE CallListRequest (rowid INTEGER PRIMARY KEY, requestId INTEGER NOT NULL,"
    " requestLimit INTEGER NOT NULL DEFAULT 0, requestResult INTEGER NOT NULL DEFAULT -1,"
    " orderDirection TEXT NOT NULL DEFAULT '', startBefore INTEGER, startAfter INTEGER)",
    "CREATE TABLE VoicemailListRequest (rowid INTEGER PRIMARY KEY, requestId INTEGER NOT NULL,"
    " requestLimit INTEGER NOT NULL DEFAULT 0, requestResult INTEGER NOT NULL DEFAULT -1,"
    " orderDirection TEXT NOT NULL DEFAULT '', startBefore INTEGER, startAfter INTEGER)",
    "CREATE TABLE FaxListRequest (rowid INTEGER PRIMARY KEY, requestId INTEGER NOT NULL,"
    " requestLimit INTEGER NOT NULL DEFAULT 0, requestResult INTEGER NOT NULL DEFAULT -1,"
    " orderDirection TEXT NOT NULL DEFAULT '', receivedBefore INTEGER, receivedAfter INTEGER)",
};

// The tables that carry key columns and a search index; createFresh() and migrateTo3() walk this
// list. The tables of recent calls and requests have neither and stay out of it.
const char *const EntryTables[] = { "CallListEntry", "VoicemailListEntry", "FaxListEntry" };

// The search index of one entry table and the triggers that keep it (version 3).
QStringList searchIndex(const QString &t)
{
    // The index keeps no copy of the text (external content), so triggers have to carry changes of
    // the entry table over to it. To drop a row, FTS5 must be given exactly the key texts it was
    // indexed with, hence the 'delete' commands with the old values; an update is such a delete
    // followed by an insert. The update trigger names the two key columns, so a change of the
    // unread flag alone does not touch the index.
    const QString s = t + QStringLiteral("Search");
    return {
        QStringLiteral("CREATE VIRTUAL TABLE %2 USING fts5(descriptionKey, numberKey, content='%1', "
                       "content_rowid='rowid', tokenize='trigram')")
            .arg(t, s),
        QStringLiteral("CREATE TRIGGER %2Insert AFTER INSERT ON %1 BEGIN INSERT INTO %2(rowid, descriptionKey, "
                       "numberKey) VALUES (new.rowid, new.descriptionKey, new.numberKey); END")
            .arg(t, s),
        QStringLiteral("CREATE TRIGGER %2Delete AFTER DELETE ON %1 BEGIN INSERT INTO %2(%2, rowid, descriptionKey, "
                       "numberKey) VALUES ('delete', old.rowid, old.descriptionKey, old.numberKey); END")
            .arg(t, s),
        QStringLiteral("CREATE TRIGGER %2Update AFTER UPDATE OF descriptionKey, numberKey ON %1 BEGIN INSERT INTO "
                       "%2(%2, rowid, descriptionKey, numberKey) VALUES ('delete', old.rowid, old.descriptionKey, "
                       "old.numberKey); INSERT INTO %2(rowid, descriptionKey, numberKey) VALUES (new.rowid, "
                       "new.descriptionKey, new.numberKey); END")
            .arg(t, s),
    };
}

// Runs one statement. On failure *error gets the database's message and the first 80 characters of
// the SQL, which show the table concerned without repeating a long CREATE TABLE.
bool exec(QSqlDatabase &db, const QString &sql, QString *error)
{
    QSqlQuery q(db);
    if (q.exec(sql))
        return true;
    *error = QStringLiteral("%1 (%2)").arg(q.lastError().text(), sql.left(80));
    return false;
}

// N is deduced from the array, so a statement added to Version1 or Fresh runs without a count to
// update. The order in the array matters, because an index needs its table first. The first
// failure ends the run; the caller rolls back.
template <size_t N> bool execAll(QSqlDatabase &db, const char *const (&statements)[N], QString *error)
{
    for (const char *sql : statements) {
        if (!exec(db, QString::fromLatin1(sql), error))
            return false;
    }
    return true;
}

bool setVersion(QSqlDatabase &db, int version, QString *error)
{
    return exec(db, QStringLiteral("PRAGMA user_version = %1").arg(version), error);
}

// 1 -> 2: the folded search columns, filled from the stored rows.
bool migrateTo2(QSqlDatabase &db, QString *error)
{
    // The expression is SQL that the SELECT below evaluates for each stored row. A call from 10 to
    // 20 gets the key 10 when its direction is INBOUND, otherwise 20; a fax in the folder SENT
    // gets the called number. KVListStore::addEntry() fills the same column of new rows from
    // phoneNumber(), and a search treats old and new rows alike only while both choose the same
    // number.
    struct Table {
        const char *name;
        const char *numberExpression; // the number the search looks at
    };
    const Table tables[] = {
        { "CallListEntry", "CASE direction WHEN 'INBOUND' THEN callerNumber ELSE calledNumber END" },
        { "VoicemailListEntry", "callerNumber" },
        { "FaxListEntry", "CASE folder WHEN 'SENT' THEN calledNumber ELSE callerNumber END" },
    };
    for (const Table &t : tables) {
        const QString name = QString::fromLatin1(t.name);
        // SQLite refuses to add a NOT NULL column without a default, so the existing rows start
        // with the default text and are filled below. The partial index holds just the unread
        // rows, which keeps it small in a long list.
        if (!exec(db, QStringLiteral("ALTER TABLE %1 ADD COLUMN descriptionKey TEXT NOT NULL DEFAULT ''").arg(name),
                error)
            || !exec(
                db, QStringLiteral("ALTER TABLE %1 ADD COLUMN numberKey TEXT NOT NULL DEFAULT ''").arg(name), error)
            || !exec(db, QStringLiteral("CREATE INDEX %1Unread ON %1(unread) WHERE unread = 1").arg(name), error))
            return false;
        // fold() is C++ code that the SQL does not call, so the rows are read one by one and
        // written back by rowid. Forward-only reading keeps Qt from caching the rows already
        // passed.
        QSqlQuery read(db);
        read.setForwardOnly(true);
        if (!read.exec(QStringLiteral("SELECT rowid, callDescription, %1 FROM %2")
                           .arg(QLatin1String(t.numberExpression), name))) {
            *error = read.lastError().text();
            return false;
        }
        QSqlQuery write(db);
        // Prepared once and executed per row; the values are bound in the order of the question
        // marks: description key, number key, rowid.
        write.prepare(QStringLiteral("UPDATE %1 SET descriptionKey = ?, numberKey = ? WHERE rowid = ?").arg(name));
        while (read.next()) {
            write.addBindValue(KVListSchema::fold(read.value(1).toString()) + QLatin1String(""));
            write.addBindValue(KVListSchema::fold(read.value(2).toString()) + QLatin1String(""));
            write.addBindValue(read.value(0));
            if (!write.exec()) {
                *error = write.lastError().text();
                // Returning with the message set is enough: migrate() owns the transaction, and
                // its rollback also takes back the columns added above.
                return false;
            }
        }
    }
    return true;
}

// 2 -> 3: the search indexes, built from the stored rows.
bool migrateTo3(QSqlDatabase &db, QString *error)
{
    // Relies on the key columns that migrateTo2() added and filled, so this step cannot run before
    // that one.
    for (const char *table : EntryTables) {
        const QString t = QString::fromLatin1(table);
        for (const QString &sql : searchIndex(t)) {
            if (!exec(db, sql, error))
                return false;
        }
        // The triggers just created see later changes only; 'rebuild' reads the rows already in
        // the entry table into the index. createFresh() has no such step because its tables start
        // empty.
        if (!exec(db, QStringLiteral("INSERT INTO %1Search(%1Search) VALUES ('rebuild')").arg(t), error))
            return false;
    }
    return true;
}

using Migration = bool (*)(QSqlDatabase &, QString *);
// Migrations[i] brings version i + 1 to version i + 2.
const Migration Migrations[] = { migrateTo2, migrateTo3 };
// With CurrentVersion 3 there have to be 2 steps. Raising the version without adding a step stops
// the build here, where otherwise migrate() would read past the end of the array.
static_assert(sizeof(Migrations) / sizeof(*Migrations) == KVListSchema::CurrentVersion - 1);

} // namespace

int KVListSchema::version(QSqlDatabase &db)
{
    QSqlQuery q(db);
    return q.exec(QStringLiteral("PRAGMA user_version")) && q.next() ? q.value(0).toInt() : -1;
}

// The CREATE statements have no IF NOT EXISTS, so a table left over from before makes the whole
// creation fail and roll back.
bool KVListSchema::createFresh(QSqlDatabase &db, QString *error)
{
    if (!db.transaction()) {
        *error = db.lastError().text();
        return false;
    }
    bool ok = execAll(db, Fresh, error);
    // Once a statement has failed, ok skips the remaining ones, so *error keeps the first message.
    for (const char *table : EntryTables) {
        for (const QString &sql : searchIndex(QString::fromLatin1(table)))
            ok = ok && exec(db, sql, error);
    }
    if (ok && setVersion(db, CurrentVersion, error) && db.commit())
        return true;
    // A failed commit has not written to *error, so the connection's message is fetched here,
    // before rollback() can replace it. This expects *error to be empty when the method is called.
    if (error->isEmpty())
        *error = db.lastError().text();
    db.rollback();
    return false;
}

// Follows the pattern of createFresh() with the version 1 statements. No search index is made,
// since the key columns it reads do not exist in that version.
bool KVListSchema::createVersion1(QSqlDatabase &db, QString *error)
{
    if (!db.transaction()) {
        *error = db.lastError().text();
        return false;
    }
    if (execAll(db, Version1, error) && setVersion(db, 1, error) && db.commit())
        return true;
    db.rollback();
    return false;
}

// Goes upwards only: a database without a version, a target above CurrentVersion and a target
// below the stored version are refused with a message. A database already at the target succeeds
// without a transaction.
bool KVListSchema::migrate(QSqlDatabase &db, int to, QString *error)
{
    const int from = version(db);
    if (from < 1 || to > CurrentVersion || from > to) {
        *error = QStringLiteral("cannot migrate the list store from version %1 to %2").arg(from).arg(to);
        return false;
    }
    if (from == to)
        return true;
    if (!db.transaction()) {
        *error = db.lastError().text();
        return false;
    }
    // Step v takes the database from version v to v + 1. From 1 to 3, v = 1 runs Migrations[0]
    // (migrateTo2) and v = 2 runs Migrations[1] (migrateTo3). The version number is written once,
    // after the last step, in the same transaction.
    for (int v = from; v < to; ++v) {
        if (!Migrations[v - 1](db, error)) {
            db.rollback();
            return false;
        }
    }
    if (!setVersion(db, to, error) || !db.commit()) {
        if (error->isEmpty())
            *error = db.lastError().text();
        db.rollback();
        return false;
    }
    return true;
}

// Plain ASCII text, such as a phone number, takes the short way out without being decomposed. Both
// ways have to give the same form, because a stored key may have come through one and the search
// word through the other.
QString KVListSchema::fold(const QString &text)
{
    bool ascii = true;
    for (const QChar c : text) {
        if (c.unicode() >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii)
        return text.toLower(); // nothing to decompose; case folding of ASCII is lowering

    // Decomposition splits a letter from its accent: "É" becomes "E" and a combining mark, the
    // loop drops the mark, and case folding leaves "e". It has to come first, since a composed
    // letter is not itself a mark. The compatibility form also evens out variants, so full-width
    // digits become plain ones.
    const QString decomposed = text.normalized(QString::NormalizationForm_KD);
    QString out;
    out.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        if (c.category() != QChar::Mark_NonSpacing)
            out.append(c);
    }
    return out.toCaseFolded();
}
