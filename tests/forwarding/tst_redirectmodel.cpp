/*
 * Checks the table model over six fixture rules, from what the cells show, through edits made with
 * setData(), to the changed rules that would be sent, and then the filter model placed on top.
 * init() builds a new model for each run, so edits do not carry over. Rows follow the order of
 * twoNumbersRedirects(), which makes row numbers stand for particular rules. Model testers watch
 * both models for breaches of the item model contract while the tests run.
 */
#include "KVRedirectFilterModel.h"
#include "KVRedirectTableModel.h"
#include "KVRedirection.h"
#include "RYPVocabulary.h"
#include "RedirectFixtures.h"
#include "TestCase.h"

#include <QAbstractItemModelTester>
#include <QIcon>
#include <QSignalSpy>
#include <QTest>

class TestRedirectModel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this before each test function and again for each data row. The tester is
    // attached before the rules are set, so the change from an empty to a filled model is checked
    // as well.
    void init()
    {
        m_model = std::make_unique<KVRedirectTableModel>();
        m_tester = std::make_unique<QAbstractItemModelTester>(
            m_model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        m_model->setRedirectSettings(twoNumbersRedirects());
    }
    // The tester goes first because it refers to the model it watches.
    void cleanup()
    {
        m_tester.reset();
        m_model.reset();
    }

    void columns()
    {
        const QStringList ids
            = { QStringLiteral("isEnabled"), QStringLiteral("calledNumber"), QStringLiteral("timeout"),
                  QStringLiteral("to"), QStringLiteral("redirectDestination"), QStringLiteral("voiceboxName") };
        QCOMPARE(m_model->columnCount(), ids.size());
        // Identifier and column number must map onto each other in both directions, so a column
        // moved in one place but not in the other fails here.
        for (int c = 0; c < ids.size(); ++c) {
            QCOMPARE(KVRedirectTableModel::columnIdentifier(c), ids.at(c));
            QCOMPARE(KVRedirectTableModel::columnForIdentifier(ids.at(c)), c);
        }
        QCOMPARE(KVRedirectTableModel::columnForIdentifier(QStringLiteral("nope")), -1);
        // The texts and the numbers are parallel lists: index 6 is "45" in one and 45 in the
        // other, and an index taken from one is valid for the other.
        QCOMPARE(KVRedirectTableModel::timeouts().size(), KVRedirectTableModel::internalTimeouts().size());
        QCOMPARE(KVRedirectTableModel::timeouts().at(6), QStringLiteral("45"));
        QCOMPARE(KVRedirectTableModel::internalTimeouts().at(6), qint64(45));
    }

    void cells()
    {
        QCOMPARE(m_model->rowCount(), 6);
        auto cell
            = [&](int row, int column, int role = Qt::DisplayRole) { return m_model->index(row, column).data(role); };
        // Row 1 is the busy rule of the first number, which is on; row 0 is its always rule, which
        // is off.
        QCOMPARE(cell(1, KVRedirectTableModel::IsEnabledColumn, Qt::CheckStateRole), QVariant(Qt::Checked));
        QCOMPARE(cell(0, KVRedirectTableModel::IsEnabledColumn, Qt::CheckStateRole), QVariant(Qt::Unchecked));
        QCOMPARE(cell(2, KVRedirectTableModel::CalledNumberColumn).toString(), QStringLiteral("+4930555010"));
        QCOMPARE(cell(2, KVRedirectTableModel::TimeoutColumn).toString(), QStringLiteral("45"));
        // The index points into the offered time-outs, where 45 stands at 6.
        QCOMPARE(cell(2, KVRedirectTableModel::TimeoutColumn, KVRedirectTableModel::TimeoutIndexRole).toInt(), 6);
        // Not one of the offered values: the first is shown chosen, the value itself is kept.
        QCOMPARE(cell(5, KVRedirectTableModel::TimeoutColumn, KVRedirectTableModel::TimeoutIndexRole).toInt(), 0);
        QCOMPARE(cell(5, KVRedirectTableModel::TimeoutColumn).toString(), QStringLiteral("33"));
        QVERIFY(!cell(2, KVRedirectTableModel::ToColumn, Qt::DecorationRole).value<QIcon>().isNull());
        QCOMPARE(cell(2, KVRedirectTableModel::ToColumn, KVRedirectTableModel::ImageNameRole).toString(),
            QStringLiteral("KVArrowRedirect"));
        // Row 2 redirects to MB-2, so the cell shows Team, and the record further down carries
        // index 1.
        QCOMPARE(cell(2, KVRedirectTableModel::VoiceboxNameColumn).toString(), QStringLiteral("Team"));
        QCOMPARE(
            cell(2, KVRedirectTableModel::VoiceboxNameColumn, KVRedirectTableModel::MailboxNamesRole).toStringList(),
            QStringList({ QStringLiteral("Main"), QStringLiteral("Team") }));
        QCOMPARE(cell(2, KVRedirectTableModel::VoiceboxNameColumn, KVRedirectTableModel::RecordRole).toMap(),
            QVariantMap({ { KVRedirection::SelectedKey, true }, { KVRedirection::MailboxIndexKey, 1 } }));
        // Row 3 is a phone rule, so its record holds the number as text and is selected.
        QCOMPARE(cell(3, KVRedirectTableModel::RedirectDestinationColumn, KVRedirectTableModel::RecordRole).toMap(),
            QVariantMap(
                { { KVRedirection::TextKey, QStringLiteral("+4930777") }, { KVRedirection::SelectedKey, true } }));
    }

    // A rule that is off shows every cell but its check box disabled.
    void flags()
    {
        // Row 0 is off and row 1 is on, so each column is checked in both conditions. The check
        // box has to stay enabled, or a rule that is off could not be switched on again.
        for (int column = 0; column < KVRedirectTableModel::ColumnCount; ++column) {
            const Qt::ItemFlags off = m_model->index(0, column).flags();
            const Qt::ItemFlags on = m_model->index(1, column).flags();
            QCOMPARE(bool(off & Qt::ItemIsEnabled), column == KVRedirectTableModel::IsEnabledColumn);
            QVERIFY(on & Qt::ItemIsEnabled);
        }
        QVERIFY(m_model->index(0, KVRedirectTableModel::IsEnabledColumn).flags() & Qt::ItemIsUserCheckable);
        QVERIFY(m_model->index(1, KVRedirectTableModel::RedirectDestinationColumn).flags() & Qt::ItemIsEditable);
        QVERIFY(!(m_model->index(1, KVRedirectTableModel::CalledNumberColumn).flags() & Qt::ItemIsEditable));
        // Without boxes there is nothing to choose in the box cell.
        QVERIFY(!(m_model->index(3, KVRedirectTableModel::VoiceboxNameColumn).flags() & Qt::ItemIsEditable));

        // Switching a rule on enables its cells at once.
        QSignalSpy changed(m_model.get(), &QAbstractItemModel::dataChanged);
        QVERIFY(m_model->setData(m_model->index(0, 0), Qt::Checked, Qt::CheckStateRole));
        QVERIFY(m_model->index(0, KVRedirectTableModel::TimeoutColumn).flags() & Qt::ItemIsEnabled);
        QVERIFY(!changed.isEmpty());
        // One check box alters the flags of the whole row, so the reported range has to start in
        // row 0 and reach the last column. A view refreshes the cells it is told about, and the
        // others would go on looking disabled.
        QCOMPARE(changed.last().at(0).toModelIndex().row(), 0);
        QCOMPARE(changed.last().at(1).toModelIndex().column(), KVRedirectTableModel::ColumnCount - 1);
    }

    void edits_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("column");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<int>("role");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("key"); // in the sent dictionary
        QTest::addColumn<QVariant>("sent");

        // Rows and columns are given as numbers below: column 0 is the switch, 2 the time-out, 4
        // the phone destination and 5 the box.
        const int check = Qt::CheckStateRole, edit = Qt::EditRole, record = KVRedirectTableModel::RecordRole;
        QTest::newRow("switch off") << 1 << 0 << QVariant(Qt::Unchecked) << check << true
                                    << KVRedirectSettingIsEnabledKey << QVariant(false);
        QTest::newRow("switch off by boolean")
            << 1 << 0 << QVariant(false) << edit << true << KVRedirectSettingIsEnabledKey << QVariant(false);
        // Text is refused here, whereas a check state and a boolean are both accepted for the
        // switch.
        QTest::newRow("text is no switch")
            << 1 << 0 << QVariant(QStringLiteral("no")) << check << false << QString() << QVariant();
        // The editor delivers text, and the dictionary must carry the number: "90" goes in and
        // qint64 90 comes out.
        QTest::newRow("time-out 90") << 2 << 2 << QVariant(QStringLiteral("90")) << edit << true
                                     << KVRedirectSettingTimeoutKey << QVariant(qint64(90));
        // 7 is not among the offered time-outs, so the edit is refused and the rule stays
        // unchanged.
        QTest::newRow("time-out not offered")
            << 2 << 2 << QVariant(QStringLiteral("7")) << edit << false << QString() << QVariant();
        // Plain text is accepted as well as a record. Row 3 is already a phone rule, so the
        // destination alone changes.
        QTest::newRow("number as text") << 3 << 4 << QVariant(QStringLiteral("+4930111")) << edit << true
                                        << KVRedirectSettingDestinationKey << QVariant(QStringLiteral("+4930111"));
        // Row 2 is a voicemail rule, so selecting the phone has to change the destination type
        // too, and that is the key looked at.
        QTest::newRow("phone chosen") << 2 << 4
                                      << QVariant(QVariantMap { { KVRedirection::TextKey, QStringLiteral("+4930222") },
                                             { KVRedirection::SelectedKey, true } })
                                      << record << true << KVRedirectSettingDestinationTypeKey
                                      << QVariant(KVRedirectSettingDestinationTypePhonenumber);
        // The box record comes in under the edit role here, not the record role. Index 0 replaces
        // the former destination MB-2 by MB-1.
        QTest::newRow("box chosen") << 2 << 5
                                    << QVariant(QVariantMap { { KVRedirection::MailboxIndexKey, 0 },
                                           { KVRedirection::SelectedKey, true } })
                                    << edit << true << KVRedirectSettingDestinationKey
                                    << QVariant(QStringLiteral("MB-1"));
        // Row 0 is off, and its destination must not be editable through setData() either, in line
        // with its disabled cell.
        QTest::newRow("rule off: number refused")
            << 0 << 4 << QVariant(QStringLiteral("+4930111")) << edit << false << QString() << QVariant();
        QTest::newRow("number column is read-only")
            << 1 << 1 << QVariant(QStringLiteral("+49")) << edit << false << QString() << QVariant();
    }
    void edits()
    {
        QFETCH(int, row);
        QFETCH(int, column);
        QFETCH(QVariant, value);
        QFETCH(int, role);
        QFETCH(bool, accepted);
        QFETCH(QString, key);
        QFETCH(QVariant, sent);
        QSignalSpy edited(m_model.get(), &KVRedirectTableModel::edited);
        QCOMPARE(m_model->setData(m_model->index(row, column), value, role), accepted);
        // The refused rows expect the signal too, so it says that an edit was tried, while
        // hasChangedRules() tells whether a rule differs.
        QCOMPARE(edited.count(), 1); // the window's dirty flag follows every edit
        const QVariantList changed = m_model->changedSettings();
        QCOMPARE(m_model->hasChangedRules(), accepted);
        // A single edit yields a single rule, and a refused one must not leave an entry behind.
        QCOMPARE(changed.size(), accepted ? 1 : 0);
        if (accepted)
            QCOMPARE(changed.first().toMap().value(key), sent);
    }

    void changedSettingsInListOrder()
    {
        // Row 5 is edited before row 1 on purpose: the result has to follow the list, so the busy
        // rule of row 1 comes first and the time-out rule of row 5 second.
        m_model->setData(m_model->index(5, 0), Qt::Unchecked, Qt::CheckStateRole);
        m_model->setData(m_model->index(1, 0), Qt::Unchecked, Qt::CheckStateRole);
        const QVariantList changed = m_model->changedSettings();
        QCOMPARE(changed.size(), 2);
        QCOMPARE(changed.at(0).toMap().value(KVRedirectSettingTypeKey).toString(), KVRedirectSettingTypeBusy);
        QCOMPARE(changed.at(1).toMap().value(KVRedirectSettingTypeKey).toString(), KVRedirectSettingTypeTimeout);
        // A new answer replaces the rules and their edits.
        m_model->setRedirectSettings(twoNumbersRedirects());
        QVERIFY(!m_model->hasChangedRules());
    }

    void filter_data()
    {
        QTest::addColumn<int>("tag");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<int>("rows");
        QTest::newRow("always") << 100 << KVRedirectSettingTypeAlways << 2;
        QTest::newRow("busy") << 101 << KVRedirectSettingTypeBusy << 2;
        QTest::newRow("timeout") << 102 << KVRedirectSettingTypeTimeout << 2;
        // An unknown tag gives an empty filter, which lets all six rules through.
        QTest::newRow("other tag: no filter") << 7 << QString() << 6;
    }
    void filter()
    {
        QFETCH(int, tag);
        QFETCH(QString, filter);
        QFETCH(int, rows);
        KVRedirectFilterModel proxy;
        // Attached before the source model is set, so the switch to the source and each later
        // filtering are checked too.
        QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::QtTest);
        proxy.setSourceModel(m_model.get());
        // Set after the source, so rows that are already there have to be filtered again.
        proxy.setSelectedTag(tag);
        QCOMPARE(proxy.selectedTag(), tag);
        QCOMPARE(proxy.redirectionFilter(), filter);
        QCOMPARE(proxy.rowCount(), rows);
        for (int r = 0; r < proxy.rowCount(); ++r) {
            // Without a filter the rows have mixed types, so there is no single type to compare
            // with.
            if (!filter.isEmpty())
                QCOMPARE(proxy.index(r, 0).data(KVRedirectTableModel::TypeRole).toString(), filter);
        }
        // Rules arriving later are filtered the same way.
        m_model->setRedirectSettings(twoNumbersRedirects().mid(0, 3));
        // The first three rules are the three conditions of one number, so each type filter leaves
        // one and no filter leaves three.
        QCOMPARE(proxy.rowCount(), filter.isEmpty() ? 3 : 1);
    }

private:
    // Declared before the tester, so that members destroyed in reverse order also let the tester
    // go first.
    std::unique_ptr<KVRedirectTableModel> m_model;
    std::unique_ptr<QAbstractItemModelTester> m_tester;
};

ORVANTI_TEST_MAIN(test_redirectmodel, TestRedirectModel)
#include "tst_redirectmodel.moc"
