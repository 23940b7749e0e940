// The boxes the client shows at start, offscreen: Escape, Return and the window's close button
// do what they say, and the first-run question is asked once.
#include "ClientApp.h"
#include "Settings.h"
#include "TestCase.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

// Shows the client's start boxes inside the test process and answers each by Escape, Return or a
// close request, one data row per way. The boxes come from ClientApp and are watched through a
// QPointer, which turns null once a box has been deleted.
class StartBoxesTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_home;

    static void answer(QMessageBox *box, const QString &how)
    {
        if (how == QLatin1String("escape"))
            QTest::keyClick(box, Qt::Key_Escape);
        else if (how == QLatin1String("return"))
            QTest::keyClick(box, Qt::Key_Return);
        else
            box->close(); // the window manager's close request
    }

private Q_SLOTS:
    // Set before the first use of the settings, so the user's own are left alone.
    void initTestCase() { qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.path())); }

    void installQuestion_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("installs");
        QTest::newRow("escape cancels") << "escape" << false;
        QTest::newRow("return installs") << "return" << true;
        QTest::newRow("close button cancels") << "close" << false;
    }
    void installQuestion()
    {
        QFETCH(QString, how);
        QFETCH(bool, installs);
        // The row before has left this set; without the removal the last check could pass on the
        // old value.
        Settings::client().remove(QStringLiteral("InstallQuestionAnswered"));
        int installed = 0;
        QPointer<QMessageBox> box
            = ClientApp::makeInstallQuestion(QStringLiteral("sudo cmake --install build"), [&] { ++installed; });
        box->show();
        QVERIFY(QTest::qWaitForWindowExposed(box));
        // QMessageBox ignores Escape and the close button when it has no escape button.
        QVERIFY(box->escapeButton());
        answer(box, how);
        QTRY_VERIFY(!box); // closed and deleted, nothing left pointing at a deleted button
        // A count, not a flag, so a callback that runs twice fails as well.
        QCOMPARE(installed, installs ? 1 : 0);
        // Cancelling counts as an answer too.
        QVERIFY(Settings::client().value(QStringLiteral("InstallQuestionAnswered")).toBool());
    }

    void informationBox_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("escape") << "escape";
        QTest::newRow("return") << "return";
        QTest::newRow("close button") << "close";
    }
    void informationBox()
    {
        QFETCH(QString, how);
        QPointer<QMessageBox> box = ClientApp::showInformation(QStringLiteral("Fax"), QStringLiteral("lpadmin …"));
        // No show() here, unlike above: showInformation has to put the box on screen itself.
        QVERIFY(QTest::qWaitForWindowExposed(box));
        QCOMPARE(box->windowModality(), Qt::NonModal);
        answer(box, how);
        QTRY_VERIFY(!box);
    }
};

ORVANTI_TEST_MAIN(test_startboxes, StartBoxesTest)
#include "tst_startboxes.moc"
