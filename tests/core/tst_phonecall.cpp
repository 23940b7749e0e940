// The call record's derived values and script form, the settings' defaults with the "Events"
// migration, and the autostart entry.
#include "KVClientSession.h"
#include "KVLoginItems.h"
#include "KVPhoneCall.h"
#include "Paths.h"
#include "Settings.h"
#include "TestCase.h"

#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// The call tests each build a fresh KVPhoneCall, so they don't depend on one another. The settings
// and autostart tests write to lasting storage instead, which initTestCase points into m_home, a
// temporary directory that is removed with this object.
class PhoneCallTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_home;

private Q_SLOTS:
    void initTestCase()
    {
        // Qt Test runs initTestCase before the other slots, so both variables are in place before
        // a test touches Settings or KVLoginItems. Set later, they could miss a path that was
        // already worked out from the real home.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.path() + QStringLiteral("/config")));
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_home.path() + QStringLiteral("/data")));
    }

    void freshRecord()
    {
        KVPhoneCall call;
        QCOMPARE(call.callState(), QStringLiteral("PROCEEDING"));
        QVERIFY(!call.incoming() && !call.ringing());
        // The line break between name and company is there although both are empty: a fresh
        // company is empty but not null. direction() shows that a null company drops the break.
        QCOMPARE(call.remoteInfo(), QStringLiteral("\n"));
        // This asks for null, not just empty. The comparisons in callCountText() can't tell the
        // two apart, because QString treats them as equal with ==.
        QVERIFY(call.callCountText().isNull());
        const QVariantMap d = call.dictionaryRepresentation();
        QCOMPARE(d.value(QStringLiteral("state")).toString(), QStringLiteral("PROCEEDING"));
        // The dictionary ends at its first absent value, so finding the title proves that a fresh
        // record has no null value ahead of it. The unset images do count as absent.
        QVERIFY(d.contains(QStringLiteral("title")));
        QVERIFY(!d.contains(QStringLiteral("directionimage")));
        QVERIFY(!d.contains(QStringLiteral("userimage")));
    }

    // Both rows describe one call from Anna to Ben. If it is incoming, the caller is remote, so
    // Anna's +4930111 is the remote number and +4930222 the local one; if it is outgoing, the two
    // swap.
    void direction_data()
    {
        QTest::addColumn<bool>("incoming");
        QTest::addColumn<QString>("remoteName");
        QTest::addColumn<QString>("remoteNumber");
        QTest::addColumn<QString>("localNumber");
        QTest::newRow("incoming") << true << "Anna"
                                  << "+4930111"
                                  << "+4930222";
        QTest::newRow("outgoing") << false << "Ben"
                                  << "+4930222"
                                  << "+4930111";
    }
    void direction()
    {
        KVPhoneCall call;
        call.setCallerName(QStringLiteral("Anna"));
        call.setCallerNumber(QStringLiteral("+4930111"));
        call.setCalledName(QStringLiteral("Ben"));
        call.setCalledNumber(QStringLiteral("+4930222"));
        QFETCH(bool, incoming);
        call.setIncoming(incoming);
        QTEST(call.remoteName(), "remoteName");
        QTEST(call.remoteNumber(), "remoteNumber");
        QTEST(call.localNumber(), "localNumber");
        call.setCompany(QStringLiteral("ACME"));
        // For the incoming row this is "Anna" and "ACME" on two lines.
        QCOMPARE(call.remoteInfo(), call.remoteName() + QStringLiteral("\nACME"));
        // A null company takes the line break away too, so the result is the bare name and not the
        // name with an empty second line.
        call.setCompany(QString());
        QCOMPARE(call.remoteInfo(), call.remoteName());
    }

    // The text appears only for an incoming call that has stopped ringing and has a count above
    // one. The first row meets all three conditions, and each later row breaks just one of them.
    void callCountText_data()
    {
        QTest::addColumn<bool>("incoming");
        QTest::addColumn<bool>("ringing");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("text");
        QTest::newRow("hung up, third call") << true << false << 3 << "3";
        QTest::newRow("still ringing") << true << true << 3 << QString();
        QTest::newRow("outgoing") << false << false << 3 << QString();
        QTest::newRow("one call") << true << false << 1 << QString();
        QTest::newRow("connected resets") << true << false << 0 << QString();
    }
    void callCountText()
    {
        QFETCH(bool, incoming);
        QFETCH(bool, ringing);
        QFETCH(int, count);
        KVPhoneCall call;
        call.setIncoming(incoming);
        call.setRinging(ringing);
        // The column is an int while the setter takes an unsigned 64-bit count, so a negative row
        // would wrap to a huge number; keep the rows at zero or above.
        call.setCallCount(quint64(count));
        QTEST(call.callCountText(), "text");
    }

    void headerAndNotifications()
    {
        KVPhoneCall call;
        call.setTimestamp(QDateTime(QDate(2026, 12, 16), QTime(9, 30)));
        call.setTitle(QStringLiteral("IncomingCallEvent"));
        // Only the number of at signs is checked, which leaves the wording and the date format of
        // the header open.
        QCOMPARE(call.headerTitle().count(QLatin1Char('@')), 2);
        // The spies are attached after the first setters have run, so the counts below cover only
        // what follows.
        QSignalSpy header(&call, &KVPhoneCall::headerTitleChanged);
        QSignalSpy info(&call, &KVPhoneCall::remoteInfoChanged);
        QSignalSpy countText(&call, &KVPhoneCall::callCountTextChanged);
        call.setTitle(call.title()); // re-assigning refreshes the header
        // The title did not change, yet one signal is expected: a setter that returned early on an
        // equal value would fail here.
        QCOMPARE(header.count(), 1);
        call.setCallerName(QStringLiteral("Erika"));
        call.setUserImage(QImage(2, 2, QImage::Format_ARGB32));
        // The two setters together must notify twice. The record is still outgoing, so the caller
        // is not even the remote party, and the image is no part of the text.
        QCOMPARE(info.count(), 2);
        call.setRinging(true);
        // Ringing decides whether the count text is shown, so changing it must announce that text
        // as well.
        QCOMPARE(countText.count(), 1);
    }

    void dictionaryStopsAtFirstAbsentValue()
    {
        KVPhoneCall call;
        call.setCallId(QStringLiteral("c1"));
        call.setCalledName(QStringLiteral("Ben"));
        call.setDirectionImage(QImage(2, 2, QImage::Format_ARGB32));
        QVariantMap d = call.dictionaryRepresentation();
        QCOMPARE(d.value(QStringLiteral("CalledName")).toString(), QStringLiteral("Ben"));
        // The type is checked, not just the value, because a string or number in the variant would
        // also convert to a bool.
        QCOMPARE(d.value(QStringLiteral("incoming")).userType(), int(QMetaType::Bool));
        QVERIFY(d.contains(QStringLiteral("directionimage")));
        QVERIFY(!d.contains(QStringLiteral("userimage")));
        // An absent company ends the dictionary there: nothing from "incoming" on.
        call.setCompany(QString());
        d = call.dictionaryRepresentation();
        QVERIFY(d.contains(QStringLiteral("CalledName")));
        QVERIFY(!d.contains(QStringLiteral("company")));
        QVERIFY(!d.contains(QStringLiteral("incoming")));
        QVERIFY(!d.contains(QStringLiteral("title")));
    }

    // The stored list holds one entry, so the final size tells which list won: 1 means it was
    // kept, 9 means the defaults took its place.
    void eventsMigration_data()
    {
        QTest::addColumn<bool>("storedHasMissed");
        QTest::addColumn<int>("events");
        QTest::newRow("stored list without the missed-call event is dropped") << false << 9;
        QTest::newRow("stored list with it stays") << true << 1;
    }
    void eventsMigration()
    {
        QFETCH(bool, storedHasMissed);
        const QString name
            = storedHasMissed ? QStringLiteral("MissedIncomingCallEvent") : QStringLiteral("IncomingCallEvent");
        // This has to be stored before setupUserDefaults() runs. It also overwrites whatever the
        // previous row left, so the rows don't affect each other.
        Settings::client().setValue(QStringLiteral("Events"),
            QVariantList { QVariantMap { { QStringLiteral("EventName"), name }, { QStringLiteral("ShowEvent"), false },
                { QStringLiteral("AutomaticCloseEvent"), false } } });
        KVClientSession::setupUserDefaults();
        QTEST(Settings::client().value(QStringLiteral("Events")).toList().size(), "events");
        // Nothing in this test stores a RequestLimit, so the 25 has to come from the defaults.
        QCOMPARE(Settings::client().value(QStringLiteral("RequestLimit")).toInt(), 25);
    }

    void autostartEntry()
    {
        // The space and the quotes in this path force the entry to quote and escape it.
        const QString program = QStringLiteral("/opt/odd \"path\"/orvanti-client");
        QVERIFY(!KVLoginItems::isInSessionLoginItems(program));
        QVERIFY(KVLoginItems::addToSessionLoginItems(program));
        QVERIFY(KVLoginItems::isInSessionLoginItems(program));
        // The entry file exists by now but names another path, so the answer must depend on the
        // program and not on the file alone.
        QVERIFY(!KVLoginItems::isInSessionLoginItems(QStringLiteral("/usr/bin/orvanti-client")));
        QFile entry(KVLoginItems::entryPath());
        QVERIFY(entry.open(QIODevice::ReadOnly));
        // In the file the line reads Exec="/opt/odd \"path\"/orvanti-client", with the path in
        // quotes and the inner quotes escaped by backslashes.
        QVERIFY(entry.readAll().contains("Exec=\"/opt/odd \\\"path\\\"/orvanti-client\""));
        entry.close();
        // An entry edited into garbage is not ours, and is rewritten on the next add.
        QVERIFY(entry.open(QIODevice::WriteOnly));
        entry.write("\x01\x02 garbage without lines");
        entry.close();
        QVERIFY(!KVLoginItems::isInSessionLoginItems(program));
        QVERIFY(KVLoginItems::addToSessionLoginItems(program));
        QVERIFY(KVLoginItems::isInSessionLoginItems(program));
        QVERIFY(KVLoginItems::removeFromSessionLoginItems(program));
        // Removing the entry must delete the file, not merely empty it.
        QVERIFY(!QFile::exists(KVLoginItems::entryPath()));
    }
};

ORVANTI_TEST_GUILESS_MAIN(test_phonecall, PhoneCallTest)
#include "tst_phonecall.moc"
