/*
 * Runs the list_store_writer program as a separate process, times its first page and kills it part
 * way through the second. The database is then opened in this process and checked through the
 * store, SQLite's integrity check, a count per page and the search index. The two processes are
 * kept in step only by the lines the writer prints, so their wording must match what waitForLine()
 * is asked for.
 */
#include "KVListStore.h"
#include "ListTestSupport.h"
#include "TestCase.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

// A program killed while it stores a 10,000-entry answer page leaves a database that opens,
// passes the integrity check, and holds every page either whole or not at all.
class TestListKill : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    LogCapture m_log;

    // Lines that do not match are read and lost, so calls must ask for lines in the order in which
    // they are printed. Returns false on timeout, or once the process has ended with no full line
    // left.
    static bool waitForLine(QProcess &p, const QByteArray &line, int timeoutMs)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < timeoutMs) {
            while (p.canReadLine()) {
                if (p.readLine().trimmed() == line)
                    return true;
            }
            // Waits in short slices, so that the time limit and the end of the process are noticed
            // even without output.
            p.waitForReadyRead(100);
            if (p.state() == QProcess::NotRunning && !p.canReadLine())
                return false;
        }
        return false;
    }

private Q_SLOTS:
    void killedWhileStoringAPage_data()
    {
        QTest::addColumn<double>("fraction");
        // The share of the measured page time that passes before the kill: if a page takes 400 ms,
        // 0.2 kills after 80 ms.
        QTest::newRow("early in the page") << 0.2;
        QTest::newRow("half way") << 0.5;
        QTest::newRow("near the commit") << 0.9;
    }

    void killedWhileStoringAPage()
    {
        QFETCH(double, fraction);
        // Every data row gets its own database, such as kill-half_way.sql, so no row finds the
        // pages of another.
        const QString path = m_dir.path()
            + QStringLiteral("/kill-%1.sql").arg(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_'));
        QProcess writer;
        writer.setProgram(qEnvironmentVariable("ORVANTI_BUILD_BIN") + QStringLiteral("/list_store_writer"));
        writer.setArguments({ path });
        writer.start();
        QVERIFY(writer.waitForStarted(5000));
        // The first page shows how long one takes; the kill falls into the second.
        QVERIFY(waitForLine(writer, "storing 0", 30000));
        // Started only after the writer's first line, so that program start and opening the store
        // do not count as page time.
        QElapsedTimer page;
        page.start();
        QVERIFY(waitForLine(writer, "stored 0", 120000));
        const qint64 pageMs = page.elapsed();
        QVERIFY(waitForLine(writer, "storing 1", 10000));
        QTest::qWait(int(pageMs * fraction)); // the point of the kill, inside the page
        ::kill(pid_t(writer.processId()), SIGKILL);
        QVERIFY(writer.waitForFinished(10000));
        // The timing is only an estimate, so the page may have been finished before the kill. Both
        // outcomes are accepted, and this value only feeds the closing message.
        const bool secondDone = writer.readAll().contains("stored 1");

        KVListStore store;
        QVERIFY2(store.open(path), qPrintable(store.unavailableMessage()));
        QVERIFY(store.movedAsidePath().isEmpty());
        QSqlQuery q(store.database());
        QVERIFY(q.exec(QStringLiteral("PRAGMA integrity_check")) && q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("ok"));
        // The page is the part of the id before the dash: in P1-42 the dash is character 3, so the
        // first two characters, P1, name the group.
        QVERIFY(q.exec(QStringLiteral("SELECT substr(id, 1, instr(id, '-') - 1) AS page, count(*) FROM CallListEntry "
                                      "GROUP BY page ORDER BY page")));
        QMap<QString, int> pages;
        while (q.next())
            pages.insert(q.value(0).toString(), q.value(1).toInt());
        // This page was reported as stored before the kill, so it must be there; a missing page
        // would read as 0.
        QCOMPARE(pages.value(QStringLiteral("P0")), 10000);
        // A page that was rolled back has no rows and so no group here; a group of any other size
        // would be a page stored in part.
        for (auto it = pages.begin(); it != pages.end(); ++it)
            QVERIFY2(
                it.value() == 10000, qPrintable(QStringLiteral("%1 holds %2 entries").arg(it.key()).arg(it.value())));
        // The search index agrees with the table.
        QVERIFY(
            q.exec(QStringLiteral("INSERT INTO CallListEntrySearch(CallListEntrySearch) VALUES ('integrity-check')")));
        qInfo("page took %lld ms; killed after %d ms; second page %s", pageMs, int(pageMs * fraction),
            secondDone ? "was complete" : "was cut off");
    }
};

ORVANTI_TEST_GUILESS_MAIN(test_listkill, TestListKill)
#include "tst_listkill.moc"
