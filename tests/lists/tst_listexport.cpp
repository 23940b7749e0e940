// The list export without the window: a model that holds only its first page is written from
// the store file (the worker's own snapshot), in the model's order and with its filter.
#include "KVListExport.h"
#include "KVListStore.h"
#include "KVListTableModel.h"
#include "ListTestSupport.h"
#include "RYPVocabulary.h"
#include "TestCase.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <ctime>

// Both tests export to a CSV file and compare it with what Python reads back, so the exporter's
// quoting is judged by another program. The directory is shared by the tests, so their files carry
// different names; the rows of the time zone test write t.csv one after another.
class TestListExport : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    LogCapture m_log;

    // Runs one export to its end and returns the records, header included. A refused start, a
    // timeout, a failed export and an unreadable file all give an empty list, which the callers'
    // size checks catch.
    static QList<QStringList> exported(
        KVListExport *job, const KVListTableModel &model, KVListStore *store, const QString &path)
    {
        // Created before start(), so that the signal cannot be missed.
        QSignalSpy finished(job, &KVListExport::finished);
        if (!job->start(&model, store, path))
            return {};
        if (!finished.wait(30000) || !finished.first().at(0).toBool())
            return {};
        return readCsvWithPython(path);
    }

private Q_SLOTS:
    // Times are written in local time with the offset of their moment, also around a change
    // to summer time and in a zone a half hour off.
    void localTimesAcrossTransitions_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QDateTime>("first");
        // The clock changes at 01:00 UTC. Entry 4 falls at 00:59:56 UTC, locally 01:59:56+01:00,
        // and entry 5 at 01:09:55 UTC, locally 03:09:55+02:00.
        QTest::newRow("Berlin, spring forward")
            << QByteArray("Europe/Berlin") << QDateTime(QDate(2026, 3, 29), QTime(0, 20), Qt::UTC);
        // Here local time runs backwards: entry 4 is 02:59:56+02:00 and entry 5 is 02:09:55+01:00,
        // so only the offset shows which came first.
        QTest::newRow("Berlin, fall back")
            << QByteArray("Europe/Berlin") << QDateTime(QDate(2026, 10, 25), QTime(0, 20), Qt::UTC);
        // The change comes at 05:30 UTC, between entry 3 at 01:59:57-03:30 and entry 4 at
        // 03:09:56-02:30.
        QTest::newRow("St. John's") << QByteArray("America/St_Johns")
                                    << QDateTime(QDate(2026, 3, 8), QTime(5, 0), Qt::UTC);
    }
    void localTimesAcrossTransitions()
    {
        QFETCH(QByteArray, zone);
        QFETCH(QDateTime, first);
        const QByteArray savedZone = qgetenv("TZ");
        qputenv("TZ", zone);
        // Makes the C library read the changed TZ variable, on which the conversions to local time
        // depend.
        tzset();
        KVListStore store;
        store.open(QString());
        for (int i = 0; i < 12; ++i) {
            KVListEntry e;
            e.kind = KVListKind::Fax;
            e.id = QStringLiteral("f%1").arg(i);
            e.time = first.addSecs(i * 599); // across quarter hours and the change
            QVERIFY(store.addEntry(e));
        }
        KVListTableModel model(KVListKind::Fax, &store);
        KVListExport job;
        const QList<QStringList> records = exported(&job, model, &store, m_dir.filePath(QStringLiteral("t.csv")));
        // One header record and twelve entries.
        QCOMPARE(records.size(), 13);
        for (int row = 0; row < 12; ++row) {
            const QDateTime local = model.entry(row).time.toLocalTime();
            // The sign is written apart from the digits, which come from the absolute value:
            // -12600 seconds give 3 hours and 210 % 60 = 30 minutes, so -03:30.
            const int offset = local.offsetFromUtc();
            const QString expected = local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"))
                + QString::asprintf("%c%02d:%02d", offset < 0 ? '-' : '+', qAbs(offset) / 3600, qAbs(offset) / 60 % 60);
            QCOMPARE(records.at(row + 1).first(), expected);
        }
        // A null value means that TZ was not set at all, which differs from being set but empty,
        // so it is removed again instead of written back.
        if (savedZone.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", savedZone);
        tzset();
    }

    void pagedModelIsWrittenFromTheStoreFile()
    {
        KVListStore store;
        QVERIFY(store.open(m_dir.filePath(QStringLiteral("lists.sql"))));
        const QDateTime t0 = QDateTime::currentDateTimeUtc().addDays(-1);
        // Each name strains the CSV format in its own way: quotes with a comma, a leading minus,
        // and a line break inside a field, with letters beyond ASCII as well.
        const QStringList names { QStringLiteral("Anna Berger"), QStringLiteral("Jörg \"Jo\" Müller, Bäckerei"),
            QStringLiteral("-minus"), QStringLiteral("Zoë\nzwei Zeilen") };
        for (int i = 0; i < 9; ++i) {
            KVListEntry e;
            e.kind = KVListKind::Voicemail;
            e.id = QStringLiteral("v%1").arg(i);
            e.time = t0.addSecs(i * 60);
            // Entries 0, 3 and 6 are old, which leaves 1, 2, 4, 5, 7 and 8 in the inbox.
            e.folder = i % 3 ? KVVoicemailListFolderInbox : KVVoicemailListFolderOld;
            // Entry 4 is in the inbox, so the case without a number does reach the exported file.
            e.callerNumber = i == 4 ? QString() : QStringLiteral("+4930%1").arg(1000 + i);
            e.callDescription = names.at(i % names.size());
            e.mailboxName = QStringLiteral("Büro");
            e.duration = i * 61;
            QVERIFY(store.addEntry(e));
        }
        // A page of two rows keeps the model far short of the six matches; the canFetchMore()
        // check below makes sure of that before the export starts.
        KVListTableModel model(KVListKind::Voicemail, &store, nullptr, 2);
        model.setFilterIndex(1); // the new ones: six of nine
        QVERIFY(model.canFetchMore(QModelIndex()));
        KVListExport job;
        const QList<QStringList> records = exported(&job, model, &store, m_dir.filePath(QStringLiteral("v.csv")));
        QCOMPARE(job.total(), qint64(6));
        QCOMPARE(records.size(), 7);
        QCOMPARE(records.first().size(), 6);
        QVariantList values;
        // Asks the store directly with the model's own condition, which gives the expected entries
        // and their order without loading more rows into the model.
        const QList<KVListEntry> shown
            = store.entriesWhere(KVListKind::Voicemail, model.filter().condition(&values), values);
        QCOMPARE(shown.size(), 6);
        for (int i = 0; i < shown.size(); ++i) {
            const KVListEntry &e = shown.at(i);
            const QStringList &r = records.at(i + 1);
            // The file holds whole seconds, so the milliseconds are taken off the expected time.
            // The comparison is by moment, so local text with an offset can equal a UTC time.
            QCOMPARE(QDateTime::fromString(r.at(0), Qt::ISODate), e.time.addMSecs(-e.time.time().msec()));
            // A text that starts with a minus gets an apostrophe in front, so that a spreadsheet
            // does not take it for a formula. Entry 2 covers this.
            QCOMPARE(r.at(1),
                e.callDescription.startsWith(QLatin1Char('-')) ? QLatin1Char('\'') + e.callDescription
                                                               : e.callDescription);
            // Written as a formula that yields text, such as ="+49301001", so that a spreadsheet
            // keeps the plus sign; an empty number stays an empty field.
            QCOMPARE(r.at(2), e.callerNumber.isEmpty() ? QString() : QStringLiteral("=\"%1\"").arg(e.callerNumber));
            QCOMPARE(r.at(3), QStringLiteral("Büro"));
            // Entry 8 lasts 8 * 61 = 488 seconds, shown as 0:08:08.
            QCOMPARE(r.at(5), QTime(0, 0).addSecs(int(e.duration)).toString(QStringLiteral("h:mm:ss")));
        }

        // A file that cannot be written is reported, and nothing is left behind.
        QSignalSpy finished(&job, &KVListExport::finished);
        // start() still succeeds although the directory does not exist; the failure arrives with
        // finished(), as false and a message.
        QVERIFY(job.start(&model, &store, m_dir.filePath(QStringLiteral("missing/v.csv"))));
        QVERIFY(finished.wait(30000));
        QCOMPARE(finished.first().at(0).toBool(), false);
        QVERIFY(!finished.first().at(1).toString().isEmpty());
        QVERIFY(!QFile::exists(m_dir.filePath(QStringLiteral("missing/v.csv"))));
    }
};

ORVANTI_TEST_GUILESS_MAIN(test_listexport, TestListExport)
#include "tst_listexport.moc"
