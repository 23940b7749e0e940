// The company directory's settings group against the private slapd and a real Secret
// Service: "Test connection" says in words what failed, off the UI thread, and the password
// goes to the keyring, never to the settings file.
#include "../agent/AgentTestSession.h"
#include "../support/ClientSessionFixture.h"
#include "KVDirectorySettingsWidget.h"
#include "KVKeychain.h"
#include "Settings.h"
#include "TestCase.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>

// Qt Test runs initTestCase() first, and the other tests rely on what it sets up: settings folder,
// translations, keyring and defaults. The address, names, password and certificates come from
// ORVANTI_TEST_LDAP_ variables.
class DirectorySettingsTest : public QObject {
    Q_OBJECT
    TestKeyring m_keyring;
    // A member, because a QTranslator takes itself out of the application when it is destroyed.
    QTranslator m_translator;
    QTemporaryDir m_config;

    static QString env(const char *name) { return QString::fromLocal8Bit(qgetenv(name)); }
    // Replaces the text by key events. Selecting and deleting comes first since a new widget
    // already shows saved settings; Return makes the line edit emit editingFinished without a
    // change of focus. The window should be active before this is called, or the field doesn't get
    // the focus yet.
    static void type(QLineEdit *field, const QString &text)
    {
        field->setFocus();
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A skip in initTestCase() skips the other tests of the class too, so they use the
        // variables without checking again.
        if (env("ORVANTI_TEST_LDAP_URI").isEmpty())
            QSKIP("no test directory (scripts/services/slapd.sh did not run: slapd not installed?)");
        // A settings file of its own: other tests write theirs at the same time.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
        QVERIFY(m_translator.load(QStringLiteral(":/translations/orvanti_en.qm")));
        QApplication::installTranslator(&m_translator);
        QVERIFY(m_keyring.start());
        // Has to follow the change of XDG_CONFIG_HOME, which decides where the settings file lies.
        Settings::client().registerDefaults(KVDirectorySettings::defaults());
    }

    // Typed by keyboard: the fields become settings, the password a keyring item.
    void fieldsAndPassword()
    {
        KVDirectorySettingsWidget widget;
        widget.show();
        QVERIFY(QTest::qWaitForWindowActive(&widget));
        type(widget.uriField(), env("ORVANTI_TEST_LDAP_URI"));
        type(widget.baseField(), env("ORVANTI_TEST_LDAP_BASE"));
        type(widget.bindField(), env("ORVANTI_TEST_LDAP_BIND_DN"));
        type(widget.caFileField(), env("ORVANTI_TEST_LDAP_CA"));
        // Made after the other fields are filled, so the signals counted here come from entering
        // the password.
        QSignalSpy saved(Settings::client().changes(), &SettingsChanges::valueChanged);
        type(widget.passwordField(), env("ORVANTI_TEST_LDAP_PASSWORD"));
        // Retries while events are processed, as saving may end after the key press. The count is
        // tested first because last() needs an entry.
        QTRY_VERIFY(saved.count() > 0 && saved.last().at(0) == KVDirectorySettingsWidget::PasswordSavedKey);

        const KVDirectorySettings s = KVDirectorySettings::load(Settings::client());
        QCOMPARE(s.uri, env("ORVANTI_TEST_LDAP_URI"));
        QCOMPARE(s.baseDn, env("ORVANTI_TEST_LDAP_BASE"));
        QCOMPARE(s.bindDn, env("ORVANTI_TEST_LDAP_BIND_DN"));
        QCOMPARE(s.caFile, env("ORVANTI_TEST_LDAP_CA"));
        // Not typed above, so the default has to show through.
        QCOMPARE(s.phoneAttributes, KVDirectorySettings::defaultPhoneAttributes());
        QCOMPARE(
            KVKeychain::readPassword(KVDirectorySettings::KeyringAccount).password, env("ORVANTI_TEST_LDAP_PASSWORD"));
        // Writes out pending changes; otherwise the search for the password could pass on an
        // outdated file.
        Settings::client().sync();
        QFile file(Settings::client().fileName());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(!file.readAll().contains(env("ORVANTI_TEST_LDAP_PASSWORD").toUtf8()));

        // A second widget shows what the first saved, the password from the keyring.
        KVDirectorySettingsWidget other;
        QCOMPARE(other.uriField()->text(), env("ORVANTI_TEST_LDAP_URI"));
        // The password may arrive later than the other fields, so this comparison retries.
        QTRY_COMPARE(other.passwordField()->text(), env("ORVANTI_TEST_LDAP_PASSWORD"));
    }

    // Each failing row changes one input of the working one, the password or the CA file, so the
    // failure can be put down to it.
    void testConnection_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("caFile");
        QTest::addColumn<int>("failure");
        QTest::newRow("works") << env("ORVANTI_TEST_LDAP_PASSWORD") << env("ORVANTI_TEST_LDAP_CA")
                               << int(KVDirectoryFailure::None);
        QTest::newRow("wrong password") << "wrong" << env("ORVANTI_TEST_LDAP_CA")
                                        << int(KVDirectoryFailure::BindRefused);
        QTest::newRow("untrusted CA") << env("ORVANTI_TEST_LDAP_PASSWORD") << env("ORVANTI_TEST_LDAP_OTHER_CA")
                                      << int(KVDirectoryFailure::Tls);
    }
    void testConnection()
    {
        QFETCH(QString, password);
        QFETCH(QString, caFile);
        QFETCH(int, failure);
        KVDirectorySettingsWidget widget;
        widget.show();
        QVERIFY(QTest::qWaitForWindowActive(&widget));
        type(widget.uriField(), env("ORVANTI_TEST_LDAP_URI"));
        type(widget.baseField(), env("ORVANTI_TEST_LDAP_BASE"));
        type(widget.bindField(), env("ORVANTI_TEST_LDAP_BIND_DN"));
        type(widget.caFileField(), caFile);
        // Set without key presses, so no editingFinished is emitted, unlike with type().
        widget.passwordField()->setText(password);
        // Connected before the key press, so even a very quick answer is counted.
        QSignalSpy finished(&widget, &KVDirectorySettingsWidget::testFinished);
        widget.testButton()->setFocus();
        QTest::keyClick(widget.testButton(), Qt::Key_Space);
        // The UI thread goes on while the directory is asked; the button waits for the answer.
        QVERIFY(widget.isTesting() || finished.count() == 1);
        QVERIFY(!widget.testButton()->isEnabled() || finished.count() == 1);
        // wait() notices just the signals that come after it starts. Without the count in front,
        // an early answer would cost the full 10 seconds and then fail.
        QVERIFY(finished.count() == 1 || finished.wait(10000));
        QCOMPARE(finished.at(0).at(0).value<KVDirectoryFailure>(), KVDirectoryFailure(failure));
        // Built by describe() from the expected failure, so the wording can change without
        // touching the test. The checks on the text itself are needed as well: if both sides were
        // a bare text id, the comparison would still pass.
        const QString expected
            = KVCompanyDirectory::describe(KVDirectoryFailure(failure), env("ORVANTI_TEST_LDAP_URI"));
        QCOMPARE(widget.resultLabel()->text(), expected);
        QVERIFY(expected.contains(env("ORVANTI_TEST_LDAP_URI")));
        QVERIFY(!expected.contains(QLatin1String("Directory"))); // words, not a text id
        // The button must come back after a failure too, so that the user can try again.
        QVERIFY(widget.testButton()->isEnabled());
    }
};

ORVANTI_TEST_MAIN(test_directory_settings, DirectorySettingsTest)
#include "tst_directorysettings.moc"
