// A number dialled in the call window is in the status menu's recent calls after a restart:
// the window writes to the list store's file, a new store on the same file feeds the menu.
#include "CallWindowTestPeers.h"
#include "KVCallWindowController.h"
#include "KVListStore.h"
#include "KVStatusMenu.h"
#include "TestCase.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>

class StoreSink : public KVRecentCallsSink {
public:
    explicit StoreSink(KVListStore *store)
        : m_store(store)
    {
    }
    void addRecentCall(const QString &number, const QString &name) override { m_store->addRecentCall(number, name); }

private:
    KVListStore *m_store;
};

class RecentCallsTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

private Q_SLOTS:
    void initTestCase()
    {
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.path() + QStringLiteral("/config")));
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_dir.path() + QStringLiteral("/data")));
    }

    void dialledNumberSurvivesRestart()
    {
        const QString file = m_dir.path() + QStringLiteral("/lists.sql");
        {
            KVListStore store;
            QVERIFY(store.open(file));
            StoreSink sink(&store);
            StandInManager manager;
            KVCallWindowController window(&manager, nullptr, &sink);
            window.showWindow();
            QLineEdit *field = window.searchField();
            QVERIFY(field);
            field->setText(QStringLiteral("+49 30 1234 567"));
            window.onDial();
            QCOMPARE(manager.calls.size(), 1);
        }
        // The next start: a new store on the same file, the status menu reading it.
        KVListStore store;
        QVERIFY(store.open(file));
        KVStatusMenu menu;
        menu.setRecentCallsProvider([&store] { return store.recentCallList(); });
        menu.menuWillOpen(false);
        QVERIFY(menu.item(KVStatusMenu::MNRecentCallsMenuTag)->isEnabled());
        menu.fillRecentCalls();
        const QList<QAction *> items = menu.recentCallsMenu()->actions();
        QCOMPARE(items.size(), 1);
        QCOMPARE(items.first()->data().toString(), QStringLiteral("+49301234567"));
        QVERIFY(items.first()->text().contains(QStringLiteral("+49301234567")));
    }
};

ORVANTI_TEST_MAIN(test_recentcalls, RecentCallsTest)
#include "tst_recentcalls.moc"
