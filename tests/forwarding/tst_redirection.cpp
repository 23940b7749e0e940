/*
 * Exercises one KVRedirection at a time, with no table around it: a rule dictionary goes in, an
 * edit is applied, and the getters, the change flag, the signals and the dictionary to be sent are
 * compared with the row's expectations. Edits travel through the data tables as callables, so one
 * test body serves many cases. The helpers at the top build the rules and the cell records, and
 * each row starts from a new object.
 */
#include "KVRedirection.h"
#include "RYPVocabulary.h"
#include "RedirectFixtures.h"
#include "TestCase.h"

#include <QSignalSpy>
#include <QTest>

#include <functional>

using Edit = std::function<void(KVRedirection &)>;
// Lets a std::function travel in a test data column and come back through QFETCH. The macro has to
// stand outside any namespace.
Q_DECLARE_METATYPE(Edit)

namespace {
// The first eight constants are keys of a rule; the last two, Phone and Voicemail, are values
// stored under DestType.
const QString Type = KVRedirectSettingTypeKey;
const QString Number = KVRedirectSettingCalledNumberKey;
const QString Group = KVRedirectSettingIsGroupCallKey;
const QString Enabled = KVRedirectSettingIsEnabledKey;
const QString DestType = KVRedirectSettingDestinationTypeKey;
const QString Dest = KVRedirectSettingDestinationKey;
const QString Boxes = KVRedirectSettingMailboxesKey;
const QString Timeout = KVRedirectSettingTimeoutKey;
const QString Phone = KVRedirectSettingDestinationTypePhonenumber;
const QString Voicemail = KVRedirectSettingDestinationTypeVoicemail;

// A time-out rule that is switched on and has time-out 20. The rows that set the same value again
// depend on exactly these defaults, so changing one here turns such a row into a real edit.
QVariantMap rule(const QString &destinationType, const QString &destination, const QVariantList &boxes = TwoMailboxes,
    const QVariant &timeout = 20)
{
    QVariantMap r { { Type, KVRedirectSettingTypeTimeout }, { Number, QStringLiteral("+4930555010") }, { Group, false },
        { Enabled, true }, { DestType, destinationType }, { Dest, destination }, { Boxes, boxes },
        { Timeout, timeout } };
    return r;
}

// Both keys are set because the tests compare whole maps: a record with a key more or less would
// not be equal.
QVariantMap phoneRecord(const QString &text, bool selected)
{
    return { { KVRedirection::TextKey, text }, { KVRedirection::SelectedKey, selected } };
}

QVariantMap boxRecord(int index, bool selected)
{
    return { { KVRedirection::MailboxIndexKey, index }, { KVRedirection::SelectedKey, selected } };
}

// The lambda captures by copy because the edit runs in the test body, long after the arguments of
// this call are gone.
Edit choosePhone(const QString &text, bool selected)
{
    return [=](KVRedirection &r) { r.setPhoneDestination(phoneRecord(text, selected)); };
}

Edit chooseBox(int index, bool selected)
{
    return [=](KVRedirection &r) { r.setMailboxDestination(boxRecord(index, selected)); };
}

// A callable that does nothing, since calling an empty std::function would throw
// std::bad_function_call.
Edit noEdit()
{
    return [](KVRedirection &) {};
}
} // namespace

// Each slot ending in _data fills the table for the slot of the same name. Column names and types
// there must match the QFETCH lines, and values are streamed in the order the columns were added.
class TestRedirection : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // What the window shows right after a rule arrives.
    void fill_data()
    {
        QTest::addColumn<QVariantMap>("dictionary");
        QTest::addColumn<bool>("phoneSelected");
        QTest::addColumn<QString>("phoneText");
        QTest::addColumn<bool>("boxSelected");
        QTest::addColumn<QString>("boxText");
        QTest::addColumn<int>("boxIndex");

        const QString number = QStringLiteral("+4930777");
        // The box cell already shows the first box, Main at index 0, although the phone is the
        // chosen destination.
        QTest::newRow("phone, boxes") << rule(Phone, number) << true << number << false << "Main" << 0;
        // MB-2 is the second entry of TwoMailboxes, hence index 1 and the name Team.
        QTest::newRow("voicemail, second box")
            << rule(Voicemail, QStringLiteral("MB-2")) << false << "" << true << "Team" << 1;
        // An id that no longer exists: the first box's name is shown, nothing is matched.
        QTest::newRow("voicemail, unknown box")
            << rule(Voicemail, QStringLiteral("MB-9")) << false << "" << true << "Main" << 0;
        // With no box to show, the phone side takes over and displays the raw destination, here
        // the id MB-1. The destination type still reads voicemail, as the comparison in fill()
        // requires.
        QTest::newRow("voicemail, no boxes")
            << rule(Voicemail, QStringLiteral("MB-1"), {}) << true << "MB-1" << false << "" << 0;
        QTest::newRow("phone, no boxes") << rule(Phone, number, {}) << true << number << false << "" << 0;
        // A missing box list has to behave like an empty one, so the phone side is selected with
        // the stored number as its text.
        QTest::newRow("boxes missing") <<
            [&] {
                QVariantMap r = rule(Voicemail, number);
                r.remove(Boxes);
                return r;
            }() << true << number << false
                                       << "" << 0;
        // A type that is neither phone nor voicemail selects no side and leaves the phone text
        // empty, but the box list still supplies Main.
        QTest::newRow("unknown destination type")
            << rule(QStringLiteral("SIP"), number) << false << "" << false << "Main" << 0;
    }
    void fill()
    {
        QFETCH(QVariantMap, dictionary);
        QFETCH(bool, phoneSelected);
        QFETCH(QString, phoneText);
        QFETCH(bool, boxSelected);
        QFETCH(QString, boxText);
        QFETCH(int, boxIndex);
        KVRedirection r(dictionary);
        QCOMPARE(r.phoneDestinationEnabled(), phoneSelected);
        QCOMPARE(r.phoneDestinationText(), phoneText);
        QCOMPARE(r.mailboxDestinationEnabled(), boxSelected);
        QCOMPARE(r.mailboxDestinationText(), boxText);
        QCOMPARE(r.mailboxIndex(), boxIndex);
        QCOMPARE(r.phoneDestination(), phoneRecord(phoneText, phoneSelected));
        QCOMPARE(r.mailboxDestination(), boxRecord(boxIndex, boxSelected));
        // Compared with the incoming value, not with the selected side, because the two differ for
        // a voicemail rule without boxes.
        QCOMPARE(r.destinationType(), dictionary.value(DestType).toString());
        QCOMPARE(r.redirection(), dictionary);
        // Filling from a dictionary must not count as an edit, or every rule would be reported as
        // changed on arrival.
        QVERIFY(!r.isChanged());
    }

    // Destination edits from the cells keep exactly one destination chosen.
    void destinationEdits_data()
    {
        QTest::addColumn<QVariantMap>("dictionary");
        QTest::addColumn<Edit>("edit");
        QTest::addColumn<bool>("phoneSelected");
        QTest::addColumn<QString>("phoneText");
        QTest::addColumn<bool>("boxSelected");
        QTest::addColumn<QString>("boxText");
        QTest::addColumn<bool>("changed");

        const QVariantMap phone = rule(Phone, QStringLiteral("+4930777"));
        const QVariantMap voicemail = rule(Voicemail, QStringLiteral("MB-1"));
        const QVariantMap noBoxes = rule(Phone, QStringLiteral("+4930777"), {});
        // The phone loses its selection but keeps its text, so the number is still there when the
        // user switches back.
        QTest::newRow("select box deselects phone")
            << phone << chooseBox(1, true) << false << "+4930777" << true << "Team" << true;
        // No box was picked here, so the one at the current index 0, Main, becomes the
        // destination.
        QTest::newRow("deselect phone selects box")
            << phone << choosePhone(QStringLiteral("+4930777"), false) << false << "+4930777" << true << "Main" << true;
        QTest::newRow("select phone deselects box") << voicemail << choosePhone(QStringLiteral("+4930888"), true)
                                                    << true << "+4930888" << false << "Main" << true;
        // The rule arrived as voicemail and no number was entered, so the phone side becomes
        // selected with an empty text.
        QTest::newRow("deselect box selects phone")
            << voicemail << chooseBox(0, false) << true << "" << false << "Main" << true;
        QTest::newRow("other box, still voicemail")
            << voicemail << chooseBox(1, true) << false << "" << true << "Team" << true;
        QTest::newRow("new number, phone kept")
            << phone << choosePhone(QStringLiteral("+4930999"), true) << true << "+4930999" << false << "Main" << true;
        // A missing text counts as empty instead of leaving the old number: +4930777 becomes an
        // empty text, which is a change.
        QTest::newRow("record without text") << phone << Edit([](KVRedirection &r) {
            r.setPhoneDestination({ { KVRedirection::SelectedKey, true } });
        }) << true << "" << false << "Main" << true;
        // Writing back what the cell already holds must leave the flag and both signals untouched,
        // since an editor may commit without a change.
        QTest::newRow("same record again")
            << phone << choosePhone(QStringLiteral("+4930777"), true) << true << "+4930777" << false << "Main" << false;
        // The whole record is dropped, not just its flag: the new text +4930111 is not taken over
        // either, and +4930777 stays.
        QTest::newRow("no boxes: deselecting the phone is ignored")
            << noBoxes << choosePhone(QStringLiteral("+4930111"), false) << true << "+4930777" << false << "" << false;
        QTest::newRow("no boxes: a box is ignored")
            << noBoxes << chooseBox(0, true) << true << "+4930777" << false << "" << false;
        // With two boxes the valid indexes are 0 and 1, so -1 and 2 in these two rows lie just
        // outside on either side.
        QTest::newRow("index below the boxes")
            << phone << chooseBox(-1, true) << true << "+4930777" << false << "Main" << false;
        QTest::newRow("index beyond the boxes")
            << phone << chooseBox(2, true) << true << "+4930777" << false << "Main" << false;
        // A missing index must not be read as 0, which would silently choose Main.
        QTest::newRow("record without index") << phone << Edit([](KVRedirection &r) {
            r.setMailboxDestination({ { KVRedirection::SelectedKey, true } });
        }) << true << "+4930777" << false << "Main"
                                              << false;
    }
    void destinationEdits()
    {
        QFETCH(QVariantMap, dictionary);
        QFETCH(Edit, edit);
        QFETCH(bool, phoneSelected);
        QFETCH(QString, phoneText);
        QFETCH(bool, boxSelected);
        QFETCH(QString, boxText);
        QFETCH(bool, changed);
        KVRedirection r(dictionary);
        QSignalSpy phoneSpy(&r, &KVRedirection::phoneDestinationChanged);
        QSignalSpy boxSpy(&r, &KVRedirection::mailboxDestinationChanged);
        // The flags are taken before the edit to learn which side flips. For a flip the test asks
        // for at least one signal, without fixing how many.
        const bool phoneBefore = r.phoneDestinationEnabled();
        const bool boxBefore = r.mailboxDestinationEnabled();
        edit(r);
        QCOMPARE(r.phoneDestinationEnabled(), phoneSelected);
        QCOMPARE(r.phoneDestinationText(), phoneText);
        QCOMPARE(r.mailboxDestinationEnabled(), boxSelected);
        QCOMPARE(r.mailboxDestinationText(), boxText);
        QCOMPARE(r.isChanged(), changed);
        // Observers of the other destination hear about a flag that flipped.
        if (phoneBefore != phoneSelected)
            QVERIFY(phoneSpy.count() > 0);
        if (boxBefore != boxSelected)
            QVERIFY(boxSpy.count() > 0);
        // An edit that is ignored has to stay silent as well, so neither signal may have been
        // sent.
        if (!changed) {
            QCOMPARE(phoneSpy.count(), 0);
            QCOMPARE(boxSpy.count(), 0);
        }
    }

    // Which edits count as the user's, and reset.
    void changeTracking_data()
    {
        QTest::addColumn<Edit>("edit");
        QTest::addColumn<bool>("changed");
        QTest::newRow("nothing") << noEdit() << false;
        QTest::newRow("isEnabled") << Edit([](KVRedirection &r) { r.setIsEnabled(false); }) << true;
        QTest::newRow("isEnabled, same value") << Edit([](KVRedirection &r) { r.setIsEnabled(true); }) << false;
        // Setting the type by itself is not tracked as an edit, yet reset() must still bring the
        // phone type back, as the test body checks.
        QTest::newRow("destinationType only")
            << Edit([](KVRedirection &r) { r.setDestinationType(KVRedirectSettingDestinationTypeVoicemail); }) << false;
        QTest::newRow("timeout") << Edit([](KVRedirection &r) { r.setTimeout(qint64(45)); }) << true;
        // The rule holds an int 20 and the edit passes a qint64 20, so the comparison has to go by
        // value and not by type.
        QTest::newRow("timeout, same value as a number")
            << Edit([](KVRedirection &r) { r.setTimeout(qint64(20)); }) << false;
        QTest::newRow("phone destination") << choosePhone(QStringLiteral("+4930999"), true) << true;
        // Index 0 is already the one shown for a phone rule; the change lies in the box becoming
        // selected.
        QTest::newRow("mailbox destination") << chooseBox(0, true) << true;
    }
    void changeTracking()
    {
        QFETCH(Edit, edit);
        QFETCH(bool, changed);
        const QVariantMap dictionary = rule(Phone, QStringLiteral("+4930777"));
        KVRedirection r(dictionary);
        // Taken before the edit as the baseline, so that after reset() the outgoing dictionary can
        // be compared as a whole.
        const QVariantMap sentBefore = r.dictionaryRepresentation();
        QSignalSpy spy(&r, &KVRedirection::isChangedChanged);
        edit(r);
        QCOMPARE(r.isChanged(), changed);
        // One edit may announce the flag once at most, even a destination edit that alters both
        // sides. The count is read before reset(), which clears the flag again.
        QCOMPARE(spy.count(), changed ? 1 : 0);

        // reset undoes the user's edits and clears the flag.
        r.reset();
        QVERIFY(!r.isChanged());
        QCOMPARE(r.isEnabled(), true);
        QCOMPARE(r.timeout(), QVariant(20));
        QCOMPARE(r.phoneDestination(), phoneRecord(QStringLiteral("+4930777"), true));
        QCOMPARE(r.mailboxDestinationEnabled(), false);
        QCOMPARE(r.destinationType(), Phone);
        QCOMPARE(r.dictionaryRepresentation(), sentBefore);
        // Tracking goes on after a reset.
        r.setIsEnabled(false);
        QVERIFY(r.isChanged());
    }

    // The dictionary sent back to the phone system.
    void dictionaryRepresentation_data()
    {
        QTest::addColumn<QVariantMap>("dictionary");
        QTest::addColumn<Edit>("edit");
        QTest::addColumn<QVariantMap>("expected"); // keys compared; absent keys must be absent

        const QVariantMap phone = rule(Phone, QStringLiteral("+4930777"));
        QVariantMap sentPhone = phone;
        // The number 20 is spelled out because this map is also the expected result of the next
        // row, where the time-out arrives as the text "20" and must go out as a number.
        sentPhone.insert(Timeout, 20);
        QTest::newRow("unchanged phone rule") << phone << noEdit() << sentPhone;

        QVariantMap textTimeout = phone;
        textTimeout.insert(Timeout, QStringLiteral("20"));
        QTest::newRow("time-out as text") << textTimeout << noEdit() << sentPhone;
        QVariantMap chosen45 = sentPhone;
        chosen45.insert(Timeout, qint64(45));
        QTest::newRow("time-out chosen") << phone << Edit([](KVRedirection &r) { r.setTimeout(qint64(45)); })
                                         << chosen45;
        // Values that did not arrive must not be invented: without a time-out and a called number,
        // the dictionary sent lacks both keys too.
        QVariantMap noTimeout = phone;
        noTimeout.remove(Timeout);
        noTimeout.remove(Number);
        QTest::newRow("missing values left out") << noTimeout << noEdit() << noTimeout;

        const QVariantMap toVoicemail = rule(Voicemail, QStringLiteral("MB-2"));
        QTest::newRow("voicemail rule") << toVoicemail << noEdit() << toVoicemail;
        // Type and destination change together: voicemail with MB-2 becomes phone with +4930123,
        // while the box list and all other values stay as they were.
        QVariantMap switched = toVoicemail;
        switched.insert(DestType, Phone);
        switched.insert(Dest, QStringLiteral("+4930123"));
        QTest::newRow("voicemail to phone") << toVoicemail << choosePhone(QStringLiteral("+4930123"), true) << switched;
        QVariantMap phoneToBox = phone;
        phoneToBox.insert(DestType, Voicemail);
        phoneToBox.insert(Dest, QStringLiteral("MB-2"));
        QTest::newRow("phone to second box") << phone << chooseBox(1, true) << phoneToBox;

        // Boxes may share a name: the box chosen is the one sent.
        const QVariantList sameNames = { mailbox(QStringLiteral("MB-1"), QStringLiteral("Team")),
            mailbox(QStringLiteral("MB-2"), QStringLiteral("Team")) };
        const QVariantMap twins = rule(Voicemail, QStringLiteral("MB-1"), sameNames);
        QTest::newRow("same names, first box kept")
            << twins << Edit([](KVRedirection &r) { r.setIsEnabled(false); }) << [&] {
                   QVariantMap m = twins;
                   m.insert(Enabled, false);
                   return m;
               }();
        // Index 1 must yield MB-2 even though the name shown, Team, does not change with the
        // choice.
        QVariantMap secondTwin = twins;
        secondTwin.insert(Dest, QStringLiteral("MB-2"));
        QTest::newRow("same names, second chosen") << twins << chooseBox(1, true) << secondTwin;
        QVariantMap firstTwin = rule(Phone, QStringLiteral("+4930777"), sameNames);
        firstTwin.insert(DestType, Voicemail);
        firstTwin.insert(Dest, QStringLiteral("MB-1"));
        QTest::newRow("same names, first chosen")
            << rule(Phone, QStringLiteral("+4930777"), sameNames) << chooseBox(0, true) << firstTwin;

        // A box id that no longer exists is not replaced by a box the user did not choose.
        const QVariantMap gone = rule(Voicemail, QStringLiteral("MB-9"));
        QVariantMap goneSent = gone;
        // The cell shows Main for the unknown id MB-9, but that is display only. Switching the
        // rule off must not turn it into a redirect to MB-1, so the destination key is absent.
        goneSent.remove(Dest);
        goneSent.insert(Enabled, false);
        QTest::newRow("unknown box id left out")
            << gone << Edit([](KVRedirection &r) { r.setIsEnabled(false); }) << goneSent;
        // Index 0 is also what was shown before the choice, so index alone cannot tell the two
        // cases apart. Once the user picks it, MB-1 has to be sent.
        QVariantMap goneChosen = gone;
        goneChosen.insert(Dest, QStringLiteral("MB-1"));
        QTest::newRow("unknown box id, box chosen") << gone << chooseBox(0, true) << goneChosen;

        // The destination key is missing on arrival, unlike the time-out above, and a phone rule
        // still sends it, as an empty text.
        QVariantMap emptyNumber = rule(Phone, QString(), {});
        emptyNumber.remove(Dest);
        QVariantMap emptySent = emptyNumber;
        emptySent.insert(Dest, QStringLiteral(""));
        QTest::newRow("no number: empty text") << emptyNumber << noEdit() << emptySent;
    }
    void dictionaryRepresentation()
    {
        QFETCH(QVariantMap, dictionary);
        QFETCH(Edit, edit);
        QFETCH(QVariantMap, expected);
        KVRedirection r(dictionary);
        edit(r);
        const QVariantMap sent = r.dictionaryRepresentation();
        // QVariantMap keeps its keys sorted, so the lists can be compared directly. This catches
        // surplus keys, which the loop over the expected ones would miss.
        QCOMPARE(sent.keys(), expected.keys());
        for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
            QCOMPARE(sent.value(it.key()), it.value());
            // Numbers go out as numbers, never as the text they may have arrived as.
            if (it.key() == Timeout)
                QVERIFY(sent.value(Timeout).userType() != QMetaType::QString);
            // A null QString compares equal to an empty one, so the comparison above cannot tell
            // them apart and needs this extra check.
            if (it.key() == Dest)
                QVERIFY(!sent.value(Dest).toString().isNull());
        }
    }

    // The image name does not depend on a destination: a rule with an empty number still yields
    // it.
    void toImage() { QCOMPARE(KVRedirection(rule(Phone, QString())).toImage(), QStringLiteral("KVArrowRedirect")); }
};

// The moc include that follows is needed because a class with Q_OBJECT is defined in this source
// file.
ORVANTI_TEST_GUILESS_MAIN(test_redirection, TestRedirection)
#include "tst_redirection.moc"
