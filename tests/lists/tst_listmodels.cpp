/*
 * Fills a KVListStore with generated entries and checks what KVListTableModel shows of them: rows,
 * derived columns, sub-lists, search and paging. All entries come from entry(), whose fields
 * follow from the index by remainders, so expected rows can be worked out by hand. Some store
 * changes may reach the model only after a turn of the event loop, so the checks right after them
 * use the retrying QTRY macros.
 */
#include "KVListStore.h"
#include "KVListTableModel.h"
#include "ListTestSupport.h"
#include "RYPVocabulary.h"
#include "TestCase.h"

#include <QAbstractItemModelTester>
#include <QFont>
#include <QTest>

namespace {

// Builds the entry with index i. For i = 6 that is id E6, six minutes before T0, Jonas Keller,
// outbound, answered, in the old or sent folder and complete.
KVListEntry entry(KVListKind kind, int i)
{
    KVListEntry e;
    e.kind = kind;
    e.id = QStringLiteral("E%1").arg(i);
    // A higher index is older, so in a list with the newest first the index equals the row.
    e.time = T0.addSecs(-60 * i);
    e.callerNumber = QStringLiteral("+4930%1").arg(100000 + i);
    e.calledNumber = QStringLiteral("+4930555010");
    e.callDescription = i % 3 ? QStringLiteral("Anna Berger") : QStringLiteral("Jonas Keller");
    e.direction = i % 2 ? KVCallListEntryDirectionInbound : KVCallListEntryDirectionOutbound;
    e.result = i % 4 ? KVCallListEntryResultAnswered : KVCallListEntryResultMissed;
    // Fax folders have names of their own; every other kind, calls included, takes the voicemail
    // names.
    e.folder = kind == KVListKind::Fax ? (i % 2 ? KVFaxListFolderNew : KVFaxListFolderSent)
                                       : (i % 2 ? KVVoicemailListFolderInbox : KVVoicemailListFolderOld);
    e.duration = 65;
    e.isPartial = i % 5 == 0;
    return e;
}
} // namespace

class TestListModels : public QObject {
    Q_OBJECT
private:
    LogCapture m_log;

private Q_SLOTS:
    void kinds_data()
    {
        // The kind travels as an int, which test data can hold without registering the enum, and
        // is cast back in the test.
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("columns");
        QTest::newRow("call") << int(KVListKind::Call) << int(KVListTableModel::CallColumnCount);
        QTest::newRow("voicemail") << int(KVListKind::Voicemail) << int(KVListTableModel::VoicemailColumnCount);
        QTest::newRow("fax") << int(KVListKind::Fax) << int(KVListTableModel::FaxColumnCount);
    }

    // The model tester watches every reset, insertion and data answer while the store, the
    // sub-list and the search change.
    void modelTester_data() { kinds_data(); }
    void modelTester()
    {
        QFETCH(int, kind);
        QFETCH(int, columns);
        const KVListKind k = KVListKind(kind);
        KVListStore store;
        store.open(QString());
        for (int i = 0; i < 20; ++i)
            store.addEntry(entry(k, i));
        KVListTableModel model(k, &store);
        // Attached after the first load, so it follows all later changes; in this mode a broken
        // model rule fails the test.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(model.rowCount(), 20);
        QCOMPARE(model.columnCount(), columns);
        QCOMPARE(model.data(model.index(0, 0), KVListTableModel::IdRole).toString(), QStringLiteral("E0"));
        QCOMPARE(model.data(model.index(19, 0), KVListTableModel::IdRole).toString(), QStringLiteral("E19"));
        // Column 0 is left out: it is the one checked below for the state image, and no header
        // text is demanded of it.
        for (int c = 1; c < columns; ++c)
            QVERIFY(!model.headerData(c, Qt::Horizontal).toString().isEmpty());
        QCOMPARE(model.data(model.index(0, 0), Qt::DecorationRole).toString(), entry(k, 0).stateImage());
        // Index 0 is divisible by three, hence this name.
        QCOMPARE(model.data(model.index(0, 2)).toString(), QStringLiteral("Jonas Keller"));
        // An unread entry is bold. Once it is read the role gives no value at all, which leaves
        // the font to the view.
        QVERIFY(model.data(model.index(0, 2), Qt::FontRole).value<QFont>().bold());
        store.setUnread(k, QStringLiteral("E0"), false);
        QTRY_VERIFY(!model.data(model.index(0, 2), Qt::FontRole).isValid());

        model.setFilterIndex(1);
        // The size of this sub-list depends on the kind, so the check asks only that some rows are
        // hidden and some remain.
        QVERIFY(model.rowCount() > 0 && model.rowCount() < 20);
        // Typed in lower case although the entries hold Keller, so the search must ignore case. It
        // works on top of the sub-list: for voicemails E3, E9 and E15 remain.
        model.setSearchText(QStringLiteral("keller"));
        const int both = model.rowCount();
        QVERIFY(both > 0);
        for (int r = 0; r < both; ++r)
            QCOMPARE(model.data(model.index(r, 2)).toString(), QStringLiteral("Jonas Keller"));
        // Leaving the sub-list must keep the search text, so all matches come back, not all
        // entries.
        model.setFilterIndex(0);
        QCOMPARE(model.rowCount(), 7); // 0, 3, ..., 18
        model.setSearchText(QString());
        QCOMPARE(model.rowCount(), 20);

        // One entry is added and one removed, so the count stays 20. E20 is the oldest and
        // therefore takes the last row.
        store.addEntry(entry(k, 20));
        store.deleteEntry(k, QStringLiteral("E3"));
        // Waits until the later of the two changes has arrived; the plain checks after it rely on
        // that.
        QTRY_COMPARE(model.rowOfId(QStringLiteral("E3")), -1);
        QCOMPARE(model.rowCount(), 20);
        QCOMPARE(model.rowOfId(QStringLiteral("E20")), 19);
    }

    void columnsShowTheDerivedValues()
    {
        KVListStore store;
        store.open(QString());
        KVListEntry call = entry(KVListKind::Call, 1); // inbound
        store.addEntry(call);
        KVListTableModel calls(KVListKind::Call, &store);
        // For an inbound call the number column shows the caller, and the line column shows the
        // own number that was called.
        QCOMPARE(calls.data(calls.index(0, KVListTableModel::CallNumber)).toString(), call.callerNumber);
        QCOMPARE(calls.data(calls.index(0, KVListTableModel::CallLine)).toString(), call.calledNumber);
        QCOMPARE(calls.data(calls.index(0, KVListTableModel::CallDuration)).toString(), QStringLiteral("1:05"));
        KVListEntry fax = entry(KVListKind::Fax, 0); // sent, partial
        store.addEntry(fax);
        KVListTableModel faxes(KVListKind::Fax, &store);
        // For a sent fax the other party is the called number, so the column switches sides; index
        // 0 is also partial, as 0 % 5 is 0.
        QCOMPARE(faxes.data(faxes.index(0, KVListTableModel::FaxNumber)).toString(), fax.calledNumber);
        QCOMPARE(faxes.data(faxes.index(0, KVListTableModel::FaxComplete)).toString(), qtTrId("NO"));
    }

    void pagesOfRows()
    {
        KVListStore store;
        store.open(QString());
        // Puts all the insertions into one transaction instead of one for each entry.
        store.beginChanges();
        // The second page is only part full, so a single fetchMore() must reach the end and
        // canFetchMore() must then turn false.
        const int total = KVListTableModel::PageSize + 500;
        for (int i = 0; i < total; ++i)
            store.addEntry(entry(KVListKind::Voicemail, i));
        store.commitChanges(Q_FUNC_INFO);
        KVListTableModel model(KVListKind::Voicemail, &store);
        QCOMPARE(model.rowCount(), int(KVListTableModel::PageSize));
        QVERIFY(model.canFetchMore(QModelIndex()));
        model.fetchMore(QModelIndex());
        QCOMPARE(model.rowCount(), total);
        QVERIFY(!model.canFetchMore(QModelIndex()));
        QCOMPARE(model.data(model.index(total - 1, 0), KVListTableModel::IdRole).toString(),
            QStringLiteral("E%1").arg(total - 1));
        // The tester itself fetches every page of a fresh load.
        model.reload();
        // After reload() the model starts again from its first page, so a full count below shows
        // that fetching under the tester's eyes works.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(model.rowCount(), total);
    }
};

ORVANTI_TEST_GUILESS_MAIN(test_listmodels, TestListModels)
#include "tst_listmodels.moc"
