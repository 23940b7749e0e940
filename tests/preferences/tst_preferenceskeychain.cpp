// The account pane's password against a real Secret Service (gnome-keyring on a private
// session bus): shown for the user name, created, replaced and deleted as the field is edited.
#include "../agent/AgentTestSession.h"
#include "../support/ClientSessionFixture.h"
#include "AccountPreferences.h"
#include "KVClientSession.h"
#include "KVKeychain.h"
#include "Settings.h"
#include "TestCase.h"
#include "ZNTPreferencesController.h"

#include <QApplication>
#include <QDBusInterface>
#include <QDBusObjectPath>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTranslator>

class PreferencesKeychainTest : public QObject {
    Q_OBJECT
    TestKeyring m_keyring;
    QTranslator m_translator;

    static KVKeychain::Result stored(const QString &user) { return KVKeychain::readPassword(user); }
    // What a user does: replace the field's text and press Return.
    static void type(QLineEdit *field, const QString &text)
    {
        field->setFocus();
        field->selectAll();
        if (text.isEmpty())
            QTest::keyClick(field, Qt::Key_Backspace);
        else
            QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_translator.load(QStringLiteral(":/translations/orvanti_en.qm")));
        QApplication::installTranslator(&m_translator);
        QVERIFY(m_keyring.start());
        KVClientSession::setupUserDefaults();
    }

    void passwordFollowsTheUserName()
    {
        QCOMPARE(TestKeyring::storePassword(QStringLiteral("anna"), QStringLiteral("anna-secret")), QKeychain::NoError);
        Settings::client().setValue(QStringLiteral("UserName"), QStringLiteral("anna"));
        ZNTPreferencesController window;
        QVERIFY(window.loadPrefsPaneNamed(qtTrId("Account"), true));
        AccountPreferences *pane = window.pane<AccountPreferences>();
        QTRY_COMPARE(pane->passwordField()->text(), QStringLiteral("anna-secret"));

        // Another user without an item: an empty field, and typing one creates the item.
        type(pane->userName(), QStringLiteral("bernd"));
        QCOMPARE(Settings::client().value(QStringLiteral("UserName")).toString(), QStringLiteral("bernd"));
        QCOMPARE(pane->passwordField()->text(), QString());
        QCOMPARE(stored(QStringLiteral("bernd")).status, KVKeychain::Status::NotFound);
        type(pane->passwordField(), QStringLiteral("bernd-1"));
        QTRY_COMPARE(stored(QStringLiteral("bernd")).password, QStringLiteral("bernd-1"));
        type(pane->passwordField(), QStringLiteral("bernd-2"));
        QTRY_COMPARE(stored(QStringLiteral("bernd")).password, QStringLiteral("bernd-2"));

        // Back to the first user: that user's password, untouched by the other's edits.
        type(pane->userName(), QStringLiteral("anna"));
        QTRY_COMPARE(pane->passwordField()->text(), QStringLiteral("anna-secret"));

        // Clearing the field deletes the item; the other user's item stays.
        type(pane->passwordField(), QString());
        QTRY_COMPARE(stored(QStringLiteral("anna")).status, KVKeychain::Status::NotFound);
        QCOMPARE(stored(QStringLiteral("bernd")).password, QStringLiteral("bernd-2"));

        // A user name set elsewhere while the pane is shown brings that user's password too.
        Settings::client().setValue(QStringLiteral("UserName"), QStringLiteral("bernd"));
        QCOMPARE(pane->userName()->text(), QStringLiteral("bernd"));
        QTRY_COMPARE(pane->passwordField()->text(), QStringLiteral("bernd-2"));
        QVERIFY(pane->nextLoginNote()->isVisibleTo(pane));
    }

    void noUserNameNoItem()
    {
        Settings::client().setValue(QStringLiteral("UserName"), QString());
        AccountPreferences pane;
        QCOMPARE(pane.password(), QString());
        pane.setPassword(QStringLiteral("orphan"));
        QCOMPARE(stored(QString()).status, KVKeychain::Status::NotFound);
    }

    // A keyring that refuses the write: the pane says so, and the edit is not taken as saved.
    // (Last: the keyring stays locked afterwards.)
    void refusedWriteIsSaid()
    {
        Settings::client().setValue(QStringLiteral("UserName"), QStringLiteral("carla"));
        ZNTPreferencesController window;
        QVERIFY(window.loadPrefsPaneNamed(qtTrId("Account"), true));
        AccountPreferences *pane = window.pane<AccountPreferences>();
        QVERIFY(pane);
        // Locked, with nobody to answer the unlock prompt: the keyring refuses the write.
        QDBusInterface service(QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
            QStringLiteral("org.freedesktop.Secret.Service"));
        const QDBusMessage locked = service.call(QStringLiteral("Lock"),
            QVariant::fromValue(
                QList<QDBusObjectPath> { QDBusObjectPath("/org/freedesktop/secrets/aliases/default") }));
        QVERIFY2(locked.type() == QDBusMessage::ReplyMessage, qPrintable(locked.errorMessage()));
        type(pane->passwordField(), QStringLiteral("carla-1"));
        QTRY_VERIFY(pane->passwordProblem()->isVisibleTo(pane));
        QVERIFY2(pane->passwordProblem()->text().startsWith(QStringLiteral("The password could not be saved")),
            qPrintable(pane->passwordProblem()->text()));
        QVERIFY(pane->passwordField()->isModified());
    }
};

static int runPreferencesKeychainTests(int argc, char **argv)
{
    QApplication app(argc, argv);
    AgentTestSession session; // private folders and session bus: our own keyring
    if (!session.busOk()) {
        qWarning("cannot start a private session bus (dbus-daemon)");
        return 1;
    }
    PreferencesKeychainTest test;
    return QTest::qExec(&test, argc, argv);
}
ORVANTI_TEST_ENTRY(test_preferences_keychain, runPreferencesKeychainTests)
#include "tst_preferenceskeychain.moc"
