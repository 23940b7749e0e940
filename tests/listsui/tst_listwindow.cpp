#include "../lists/CannedHttpServer.h"
#include "../lists/ListTestSupport.h"
#include "../support/DarkPalette.h"
#include "../support/KeyboardCheck.h"
#include "../support/SqueezeCheck.h"
#include "KVAddressManager.h"
#include "KVBadgeDelegate.h"
#include "KVCallViewController.h"
#include "KVDateTransformer.h"
#include "KVDurationValueTransformer.h"
#include "KVFaxViewController.h"
#include "KVListController.h"
#include "KVListExport.h"
#include "KVListStore.h"
#include "KVListTableModel.h"
#include "KVListTableView.h"
#include "KVListWindowController.h"
#include "KVPreviewWindow.h"
#include "KVScopeBar.h"
#include "KVServerOperationQueue.h"
#include "KVSourceListModel.h"
#include "KVStatisticsView.h"
#include "KVVoiceMailViewController.h"
#include "RYPVocabulary.h"
#include "RequestsDouble.h"
#include "Settings.h"
#include "TestCase.h"
#include "ZNTTelephoneNumbering.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDrag>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfWriter>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStyledItemDelegate>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QToolBar>
#include <QTranslator>
#include <QTreeView>

namespace {

using Action = KVViewController::Action;

// Gives the number by which a recorded request names its list in its first argument. Tests compare
// against it, and lastOpen() searches with it. A kind that is neither Call nor Voicemail falls
// through to the fax list.
int serverList(KVListKind kind)
{
    return int(kind == KVListKind::Call     ? KVServerList::Calls
            : kind == KVListKind::Voicemail ? KVServerList::Voicemail
                                            : KVServerList::Fax);
}

// Builds one call record as the server would answer it. The default description is shared by
// c-in-1 and c-in-2, which the search and sorting tests rely on, and the default duration of 65
// seconds is what the duration column reads as 00:01:05.
QVariantMap call(const QString &id, const QDateTime &t, const QString &direction, const QString &result,
    const QString &description = QStringLiteral("Anna Berger"), qint64 duration = 65)
{
    // The direction decides which side is the remote party. Inbound calls come from +4930111 to
    // the own number +4930555010; with a different direction the own number is the caller and
    // +4989222 is called. Dialling the first row, c-in-1, therefore has to reach +4930111.
    const bool inbound = direction == KVCallListEntryDirectionInbound;
    return { { QStringLiteral("id"), id }, { KVCallListEntryStartTimeKey, t },
        { KVCallListEntryCallerNumberKey, inbound ? QStringLiteral("+4930111") : QStringLiteral("+4930555010") },
        { KVCallListEntryCalledNumberKey, inbound ? QStringLiteral("+4930555010") : QStringLiteral("+4989222") },
        { KVCallListEntryCallDescriptionKey, description }, { KVCallListEntryDirectionKey, direction },
        { KVCallListEntryResultKey, result }, { KVCallListEntryDurationKey, duration } };
}

// Builds one voicemail record. The caller +4930777 is the number that dialling back must use, and
// the length of 12 seconds goes in under the call list's duration key.
QVariantMap voicemail(const QString &id, const QDateTime &t, const QString &folder, const QString &description)
{
    return { { QStringLiteral("id"), id }, { KVVoicemailListEntryStartTimeKey, t },
        { KVVoicemailListEntryCallerNumberKey, QStringLiteral("+4930777") },
        { KVVoicemailListEntryCalledNumberKey, QStringLiteral("+4930555010") },
        { KVVoicemailListEntryCallDescriptionKey, description }, { KVVoicemailListEntryFolderKey, folder },
        { KVVoicemailListEntryMailboxNameKey, QStringLiteral("Office") }, { KVCallListEntryDurationKey, 12 } };
}

// Builds one fax record. The two numbers differ on purpose of the address-book test: for a sent
// fax the called number +4930555099 is the one shown, while the lookup goes by the caller's number
// +4940333.
QVariantMap fax(const QString &id, const QDateTime &t, const QString &folder, const QString &description)
{
    return { { QStringLiteral("id"), id }, { KVFaxListEntryReceptionTimeKey, t },
        { KVFaxListEntryCallerNumberKey, QStringLiteral("+4940333") },
        { KVFaxListEntryCalledNumberKey, QStringLiteral("+4930555099") },
        { KVFaxListEntryCallDescriptionKey, description }, { KVFaxListEntryFolderKey, folder } };
}

// A small PDF of `pages` pages.
bool writePdf(const QString &path, int pages)
{
    // The writer must outlive the painter that draws on it, so it is declared first.
    QPdfWriter writer(path);
    QPainter painter(&writer);
    for (int i = 0; i < pages; ++i) {
        // The writer starts with a page already open, so a new one is begun only between pages:
        // for 3 pages newPage() runs twice. Asking for 0 pages would still leave one blank page.
        if (i > 0)
            writer.newPage();
        painter.drawText(100, 100, QStringLiteral("Page %1").arg(i + 1));
    }
    // Ending the painter here finishes the document before the function returns, so the caller can
    // open the file at once. The answer is false when painting never began, for example because
    // the file could not be opened.
    return painter.end();
}

} // namespace

// Each private slot is a test. Where a slot has a partner ending in _data, Qt Test runs the
// partner once, outside init() and cleanup(), and then runs the test with a fresh init() and
// cleanup() for each row. A _data function must therefore not touch the window, the store or the
// controllers, which do not exist at that time.
class TestListWindow : public QObject {
    Q_OBJECT
private:
    // Lives as long as the test object, not for one test: settings, address books and exported
    // files written by one test are still there in the next. It is declared first, so it is
    // destroyed after the other members.
    QTemporaryDir m_dir;
    LogCapture m_log;
    // Read once, so the record times of one run hang on a single moment and keep their distances
    // however long the tests take.
    const QDateTime m_now = QDateTime::currentDateTimeUtc();
    // The store, the controllers and the window are rebuilt by init() and released by cleanup().
    // Controllers are built with plain pointers to the store and the request double, and the
    // window with pointers to the store, the address books and the controllers, so these owners
    // decide how long each is valid.
    std::unique_ptr<RequestsDouble> m_requests;
    std::unique_ptr<KVListStore> m_store;
    ZNTTelephoneNumbering m_numbering;
    std::unique_ptr<KVAddressManager> m_addresses;
    // Indexed by the numeric value of KVListKind, which must therefore stay within 0 to 2.
    // subListsAndBadges() also relies on the same numbers being the window's tab numbers.
    std::unique_ptr<KVListController> m_controllers[3];
    std::unique_ptr<KVListWindowController> m_window;
    // URLs a view wanted to open in another application; the opener set by init() records them
    // here instead.
    QList<QUrl> m_opened;
    // Numbers for which a controller wanted to start a lookup, in the order they were asked for.
    QStringList m_lookups;

    KVListController *controller(KVListKind kind) { return m_controllers[int(kind)].get(); }
    KVViewController *view(KVListKind kind) { return m_window->viewController(kind); }

    // Answers the list request outstanding for `kind` with these records.
    void answer(KVListKind kind, const QVariantList &records)
    {
        // A failed QVERIFY in a helper returns from the helper alone: the test is marked as
        // failed, but its next statement still runs. The checks around the answer also pin down
        // that the controller is waiting beforehand and has finished with the request as soon as
        // the answer is delivered.
        KVListController *c = controller(kind);
        QVERIFY(c->hasCurrentRequest());
        const int index = lastOpen(QStringLiteral("fetchList"), kind);
        QVERIFY(index >= 0);
        m_requests->answer(index, KVAnswer::success(records));
        QVERIFY(!c->hasCurrentRequest());
    }

    // The last request of this kind for the list that waits for its answer; -1 when none.
    int lastOpen(const QString &what, KVListKind kind)
    {
        // Searches from the newest request backwards, so a list that was refreshed several times
        // gives its latest open request. Requests for other lists are passed over by their first
        // argument, and those whose callback is gone by the check of done.
        for (int i = m_requests->requests.size() - 1; i >= 0; --i) {
            const RequestsDouble::Request &r = m_requests->requests.at(i);
            if (r.kind == what && r.done && r.args.value(0).toInt() == serverList(kind))
                return i;
        }
        return -1;
    }

    QStringList dialled() const
    {
        QStringList numbers;
        for (const RequestsDouble::Request &r : m_requests->requests) {
            if (r.kind == QLatin1String("placeCall"))
                numbers << r.args.value(0).toString();
        }
        return numbers;
    }

    QStringList shownIds(KVListKind kind)
    {
        // The model is reloaded first, so that a change in the store or filter counts even if the
        // view has not caught up yet. The ids are then sorted, which makes the result independent
        // of the display order; expected lists must be written alphabetically, as in c-in-1,
        // c-in-2, c-missed.
        KVListTableModel *model = view(kind)->model();
        model->reload();
        QStringList ids;
        for (int row = 0; row < model->rowCount(); ++row)
            ids << model->entry(row).id;
        ids.sort();
        return ids;
    }

    // The row counts within the list as it is filtered and sorted now. Ask again after a reload, a
    // search or a change of sorting instead of keeping the number.
    int rowOf(KVListKind kind, const QString &id) { return view(kind)->model()->rowOfId(id); }

    // Presses on the row of `id` and moves away with the button held, as a user starts a drag;
    // answers the URLs the drag carries (none when no drag started).
    QList<QUrl> dragByMouse(KVViewController *c, const QString &id)
    {
        KVListTableView *table = c->tableView();
        QWidget *viewport = table->viewport();
        // Press on the row in column 2. If the row already belongs to a selection of several, the
        // press keeps that selection, so the drag can carry the other rows as well.
        const QPoint start = table->visualRect(c->model()->index(c->model()->rowOfId(id), 2)).center();
        QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, start);
        // One move is not enough: an item view first enters its dragging state and starts the drag
        // on a later move that is beyond the drag distance. With a distance of 10 pixels the
        // pointer goes 10, 20 and 30 pixels below the start. The events are made by hand to state
        // that the left button is held.
        for (int step = 1; step <= 3; ++step) {
            const QPoint at = start + QPoint(0, step * QApplication::startDragDistance());
            QMouseEvent move(
                QEvent::MouseMove, at, viewport->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(viewport, &move);
        }
        // The drag object is looked for among the table's children. Its URLs are copied before it
        // is deleted, and it is deleted so that the next call cannot find it again and mistake it
        // for a new drag.
        QDrag *drag = table->findChild<QDrag *>();
        const QList<QUrl> urls = drag && drag->mimeData() ? drag->mimeData()->urls() : QList<QUrl>();
        QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, start);
        delete drag;
        return urls;
    }

    void select(KVListKind kind, const QStringList &ids)
    {
        // Reloading comes before the rows are looked up, since it can change which row an id has.
        // The ids are then added one by one to an emptied selection; an empty list leaves nothing
        // selected. The current index is not set, so a test that goes on with arrow keys has to
        // set it itself.
        view(kind)->model()->reload();
        KVListTableView *table = view(kind)->tableView();
        table->clearSelection();
        for (const QString &id : ids)
            table->selectionModel()->select(view(kind)->model()->index(rowOf(kind, id), 0),
                QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }

    // Reads the unread count from the source list's model, where an item without a badge has the
    // value SourceListItem::NoBadge. Badges follow the store with a delay, so tests mostly wait
    // for the value with QTRY_COMPARE.
    int badge(const QString &identifier)
    {
        return m_window->sourceListModel()
            ->data(m_window->sourceListModel()->indexForIdentifier(identifier), KVSourceListModel::BadgeRole)
            .toInt();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Points Qt's standard folders for configuration, data and cache into the temporary
        // directory. This has to come before the settings are first used below, or the run would
        // read and write the files of the user who starts it.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.path() + QStringLiteral("/config")));
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_dir.path() + QStringLiteral("/data")));
        qputenv("XDG_CACHE_HOME", QFile::encodeName(m_dir.path() + QStringLiteral("/cache")));
        // These defaults hold wherever no value has been set. init() removes the RefreshInterval
        // and RequestLimit values, which brings back 10 minutes and 25 entries for the next test.
        Settings::client().registerDefaults({ { QStringLiteral("RequestLimit"), 25 },
            { QStringLiteral("StorePeriod"), 3 }, { QStringLiteral("RefreshInterval"), 10 } });
        // Country and area code match the +4930 numbers in the records.
        m_numbering.setTwoLetterCountryCode(QStringLiteral("DE"));
        m_numbering.setTelephoneAreaCode(QStringLiteral("30"));
        // The Work folder is made before the manager is built on its parent folder;
        // addToAddressBook() expects to find exactly one writable book.
        QDir().mkpath(m_dir.path() + QStringLiteral("/books/Work"));
        m_addresses = std::make_unique<KVAddressManager>(m_dir.path() + QStringLiteral("/books"), &m_numbering);
    }

    // Every test starts from the window over a filled store: five calls, three voicemails and
    // four faxes, answered through the list controllers; a few entries are read.
    void init()
    {
        // refreshTimerFollowsSettings() leaves a request limit of 7 behind. Removing both values
        // before the controllers and the window are built makes them start from the registered
        // defaults, whatever test ran before.
        Settings::client().remove(QStringLiteral("RefreshInterval"));
        Settings::client().remove(QStringLiteral("RequestLimit"));
        m_requests = std::make_unique<RequestsDouble>();
        m_store = std::make_unique<KVListStore>();
        // False is the expected answer for this way of opening; the store is still filled, changed
        // and read by the tests.
        QVERIFY(m_store->open(QString()) == false); // in memory
        for (KVListKind kind : { KVListKind::Call, KVListKind::Voicemail, KVListKind::Fax }) {
            // Both pointers are borrowed: the store and the request double must outlive the
            // controller, which cleanup() sees to.
            m_controllers[int(kind)] = std::make_unique<KVListController>(kind, m_store.get(), m_requests.get());
            m_controllers[int(kind)]->setLookupStarter([this](const QString &number, QObject *) {
                m_lookups << number;
                return false; // the controller drops the delegate
            });
        }
        m_window = std::make_unique<KVListWindowController>(m_store.get(), m_addresses.get());
        // Faxes are handed over first, although the calls must be fetched first. The order checked
        // below is thus the window's own rule and not an echo of this list.
        m_window->setListControllers(
            { controller(KVListKind::Fax), controller(KVListKind::Call), controller(KVListKind::Voicemail) });
        // A new controller refreshes right after (the window's first frame waits for nothing), the call list first.
        QCOMPARE(m_requests->requests.size(), 0);
        // The requests go out from the event loop, so the count is still 0 right after the
        // hand-over and has to be waited for here.
        QTRY_COMPARE(m_requests->requests.size(), 3);
        QCOMPARE(m_requests->requests.at(0).kind, QStringLiteral("fetchList"));
        QCOMPARE(m_requests->requests.at(0).args.at(0).toInt(), serverList(KVListKind::Call));
        // Records lie 60 seconds apart, counted back from one hour ago, so the newest-first order
        // is the order in which they are written here. c-in-1 is the first call row and
        // c-out-missed the last; tests that dial the first row or press the Down key depend on
        // this.
        const QDateTime t = m_now.addSecs(-3600);
        const QString in = KVCallListEntryDirectionInbound, out = KVCallListEntryDirectionOutbound;
        const QString answered = KVCallListEntryResultAnswered, missed = KVCallListEntryResultMissed;
        answer(KVListKind::Call,
            { call(QStringLiteral("c-in-1"), t, in, answered),
                call(QStringLiteral("c-in-2"), t.addSecs(-60), in, answered),
                call(QStringLiteral("c-missed"), t.addSecs(-120), in, missed, QStringLiteral("Carl Dorn, Dorn GmbH")),
                call(QStringLiteral("c-out"), t.addSecs(-180), out, answered, QStringLiteral("Émile Zola")),
                call(QStringLiteral("c-out-missed"), t.addSecs(-240), out, missed, QStringLiteral("bob")) });
        answer(KVListKind::Voicemail,
            { voicemail(QStringLiteral("v-inbox"), t, KVVoicemailListFolderInbox, QStringLiteral("Anna Berger")),
                voicemail(QStringLiteral("v-old"), t.addSecs(-60), QStringLiteral("OLD"), QStringLiteral("Carl Dorn")),
                voicemail(QStringLiteral("v-private"), t.addSecs(-120), QStringLiteral("PRIVATE"),
                    QStringLiteral("Berta Kühn")) });
        answer(KVListKind::Fax,
            { fax(QStringLiteral("f-new"), t, KVFaxListFolderNew, QStringLiteral("Anna Berger")),
                fax(QStringLiteral("f-old"), t.addSecs(-60), KVFaxListFolderOld, QStringLiteral("Dorn GmbH")),
                fax(QStringLiteral("f-private"), t.addSecs(-120), KVFaxListFolderPrivate, QStringLiteral("Kühn")),
                fax(QStringLiteral("f-sent"), t.addSecs(-180), KVFaxListFolderSent, QStringLiteral("Anna Berger")) });
        // With c-in-1 and v-old read, the unread counts are 4 of 5 calls, 2 of 3 voicemails and 4
        // of 4 faxes. The badge tests expect these numbers.
        m_store->setUnread(KVListKind::Call, QStringLiteral("c-in-1"), false);
        m_store->setUnread(KVListKind::Voicemail, QStringLiteral("v-old"), false);
        // The opening requests and lookups are forgotten only after they are answered, so the
        // index 0 in a test is the first request that test caused.
        m_requests->requests.clear();
        m_opened.clear();
        m_lookups.clear();
        // Opening a document or card reports success without starting a desktop application.
        for (KVListKind kind : { KVListKind::Call, KVListKind::Voicemail, KVListKind::Fax })
            view(kind)->setUrlOpener([this](const QUrl &url) {
                m_opened << url;
                return true;
            });
    }

    void cleanup()
    {
        // Takes the objects down from user to used: the window holds pointers to the controllers
        // and the store, and the controllers hold pointers to the store and the request double.
        // Another order would leave a living object with a pointer to a deleted one.
        m_window.reset();
        for (auto &c : m_controllers)
            c.reset();
        m_store.reset();
        m_requests.reset();
    }

    // Controllers given to a window on screen ask the server once the window's first frame is
    // painted, each once, and a controller replaced before that not at all.
    void newControllersRefreshAfterFirstFrame()
    {
        // Detaches the controllers that init() gave to the window, so that handing them over again
        // counts as new.
        m_window->setListControllers({});
        m_window->showWindow();
        // This controller is replaced before the event loop runs, while the window has not been
        // painted yet. It stays alive until the end of the test so its request state can be
        // checked.
        auto stale = std::make_unique<KVListController>(KVListKind::Fax, m_store.get(), m_requests.get());
        m_window->setListControllers({ stale.get() });
        m_window->setListControllers(
            { controller(KVListKind::Call), controller(KVListKind::Voicemail), controller(KVListKind::Fax) });
        // No events have been processed since the window was shown, hence no frame and no request
        // so far.
        QCOMPARE(m_requests->requests.size(), 0);
        QTRY_COMPARE(m_requests->requests.size(), 3);
        // Time for a surplus request to appear; without the wait, a controller that asks twice
        // could slip through after the third request.
        QTest::qWait(50);
        QCOMPARE(m_requests->requests.size(), 3);
        QVERIFY(!stale->hasCurrentRequest());
        for (KVListKind kind : { KVListKind::Call, KVListKind::Voicemail, KVListKind::Fax })
            QVERIFY(controller(kind)->hasCurrentRequest());
    }

    // Each source-list item shows its tab, the entries of its sub-list and the unread count of
    // exactly those entries as its badge (none for 0).
    void subListsAndBadges_data()
    {
        // The ids are compared with the sorted result of shownIds(), so each list here has to be
        // alphabetical. The badges follow from the two entries that init() marks as read.
        QTest::addColumn<QString>("item");
        QTest::addColumn<int>("tab");
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<int>("badge");
        const int none = SourceListItem::NoBadge;
        QTest::newRow("all calls") << "CallsList" << 0
                                   << QStringList { "c-in-1", "c-in-2", "c-missed", "c-out", "c-out-missed" } << 4;
        // An inbound call that was missed appears under the missed calls and not here, whereas the
        // unanswered outbound call stays with the outgoing ones. Of the two calls here c-in-1 is
        // read, which leaves a badge of 1.
        QTest::newRow("incoming") << "CallsListIncoming" << 0 << QStringList { "c-in-1", "c-in-2" } << 1;
        QTest::newRow("outgoing") << "CallsListOutgoing" << 0 << QStringList { "c-out", "c-out-missed" } << 2;
        QTest::newRow("missed") << "CallsListMissed" << 0 << QStringList { "c-missed" } << 1;
        QTest::newRow("all voicemails") << "VoiceMailList" << 1 << QStringList { "v-inbox", "v-old", "v-private" } << 2;
        QTest::newRow("new voicemails") << "VoiceMailNewList" << 1 << QStringList { "v-inbox" } << 1;
        // The single entry is read, so the badge is absent instead of showing 0.
        QTest::newRow("old voicemails, all read") << "VoiceMailOldList" << 1 << QStringList { "v-old" } << none;
        QTest::newRow("private voicemails") << "VoiceMailPrivateList" << 1 << QStringList { "v-private" } << 1;
        QTest::newRow("all faxes") << "FaxList" << 2 << QStringList { "f-new", "f-old", "f-private", "f-sent" } << 4;
        QTest::newRow("new faxes") << "FaxNewList" << 2 << QStringList { "f-new" } << 1;
        QTest::newRow("old faxes") << "FaxOldList" << 2 << QStringList { "f-old" } << 1;
        QTest::newRow("private faxes") << "FaxPrivateList" << 2 << QStringList { "f-private" } << 1;
        QTest::newRow("sent faxes") << "FaxSentList" << 2 << QStringList { "f-sent" } << 1;
    }
    void subListsAndBadges()
    {
        QFETCH(QString, item);
        QFETCH(int, tab);
        QFETCH(QStringList, ids);
        QFETCH(int, badge);
        QVERIFY(m_window->selectSourceListItem(item));
        QCOMPARE(m_window->currentTab(), tab);
        // Tab and list kind share their numbers: 0 for calls, 1 for voicemails and 2 for faxes.
        const KVListKind kind = KVListKind(tab);
        QCOMPARE(m_window->currentViewController(), view(kind));
        QCOMPARE(shownIds(kind), ids);
        // The local variable hides the helper of the same name, so the helper is called through
        // this.
        QTRY_COMPARE(this->badge(item), badge);
    }

    // The folder and complete columns show texts in the user's language; the model keeps the
    // server's folder names, which the sub-list filters and the sorting use.
    void folderAndCompleteTitles_data()
    {
        // The folders are compared row by row without sorting, so both lists follow the display
        // order, newest entry first.
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("new voicemails") << "VoiceMailNewList"
                                        << "en" << QStringList { "INBOX" } << QStringList { "New" };
        QTest::newRow("voicemails, German")
            << "VoiceMailList"
            << "de" << QStringList { "INBOX", "OLD", "PRIVATE" } << QStringList { "Neu", "Alt", "Privat" };
        QTest::newRow("sent faxes") << "FaxSentList"
                                    << "en" << QStringList { "SENT" } << QStringList { "Sent" };
        QTest::newRow("faxes, German") << "FaxList"
                                       << "de" << QStringList { "NEW", "OLD", "PRIVATE", "SENT" }
                                       << QStringList { "Neu", "Alt", "Privat", "Gesendet" };
    }
    void folderAndCompleteTitles()
    {
        QFETCH(QString, item);
        QFETCH(QString, language);
        QFETCH(QStringList, stored);
        QFETCH(QStringList, shown);
        // The translator installed last is asked first, so German covers the English texts while
        // it is installed. If a check fails and the test returns early, the destructor takes the
        // translator out again, and later tests are back to English.
        QTranslator german;
        if (language == QLatin1String("de")) {
            QVERIFY(german.load(QStringLiteral(":/translations/orvanti_de.qm")));
            QCoreApplication::installTranslator(&german);
        }
        QVERIFY(m_window->selectSourceListItem(item));
        KVViewController *c = m_window->currentViewController();
        const int column
            = c->kind() == KVListKind::Fax ? int(KVListTableModel::FaxFolder) : int(KVListTableModel::VoicemailFolder);
        // The folder's translation happens in the column's delegate and not in the model. The test
        // therefore asks the delegate for its display text and holds that against the raw value
        // from the model.
        QAbstractItemDelegate *delegate = c->tableView()->itemDelegateForColumn(column);
        auto *styled = qobject_cast<QStyledItemDelegate *>(delegate);
        QVERIFY(styled);
        KVListTableModel *model = c->model();
        QStringList storedFolders, shownFolders;
        for (int row = 0; row < model->rowCount(); ++row) {
            const QVariant folder = model->index(row, column).data();
            storedFolders << folder.toString();
            shownFolders << styled->displayText(folder, QLocale());
            // The complete column works the other way round from the folder: the model itself
            // already answers with the translated word. The fax records of init() all count as
            // complete, so Yes or Ja is expected in each row.
            if (c->kind() == KVListKind::Fax) {
                const QString complete = model->index(row, KVListTableModel::FaxComplete).data().toString();
                QCOMPARE(complete, language == QLatin1String("de") ? QStringLiteral("Ja") : QStringLiteral("Yes"));
            }
        }
        QCOMPARE(storedFolders, stored);
        QCOMPARE(shownFolders, shown);
        QCoreApplication::removeTranslator(&german);
    }

    // Reading an entry takes it out of its badges at once, and its row is no longer bold.
    void badgesFollowUnreadChanges()
    {
        const QString id = QStringLiteral("v-inbox");
        // Looks at the font the model gives for the time cell. The model is reloaded and the row
        // looked up on each call, since the entry was changed in the store behind the model.
        auto bold = [&] {
            KVListTableModel *model = view(KVListKind::Voicemail)->model();
            model->reload();
            return model
                ->data(model->index(rowOf(KVListKind::Voicemail, id), KVListTableModel::VoicemailTime), Qt::FontRole)
                .value<QFont>()
                .bold();
        };
        QTRY_COMPARE(badge(QStringLiteral("VoiceMailNewList")), 1);
        QVERIFY(bold());
        m_store->setUnread(KVListKind::Voicemail, id, false);
        // v-inbox is the sole new voicemail, so its badge disappears, while the badge of the whole
        // voicemail list goes from 2 to 1 because v-private is still unread. The second badge is
        // read without waiting: it must have changed together with the first.
        QTRY_COMPARE(badge(QStringLiteral("VoiceMailNewList")), SourceListItem::NoBadge);
        QCOMPARE(badge(QStringLiteral("VoiceMailList")), 1);
        QVERIFY(!bold());
        // The way back is checked too: marking the entry as unread restores both counts.
        m_store->setUnread(KVListKind::Voicemail, id, true);
        QTRY_COMPARE(badge(QStringLiteral("VoiceMailNewList")), 1);
        QCOMPARE(badge(QStringLiteral("VoiceMailList")), 2);
    }

    // The group row changes nothing; going from the sent faxes to the calls shows every call
    // and closes the fax preview, which showed a stored document without asking the server.
    // On every list Tab passes the tool bar, the source list, the search field and the table,
    // and leaves the table again; every control has a name; cells read what they show.
    void keyboardAndScreenReaders()
    {
        QMainWindow *window = m_window->window();
        m_window->showWindow();
        // Keyboard focus exists only in an active window, so the focus checks below have to wait
        // for it.
        QVERIFY(QTest::qWaitForWindowActive(window));
        auto *bar = window->findChild<QToolBar *>();
        for (const QString &item : { QStringLiteral("CallsList"), QStringLiteral("VoiceMailList"),
                 QStringLiteral("FaxList"), QStringLiteral("CallsListMissed") }) {
            QVERIFY(m_window->showSourceListItem(item));
            KVListTableView *table = m_window->currentViewController()->tableView();
            // Showing an item puts the focus into its table, which makes the table the starting
            // point of the Tab path.
            QCOMPARE(QApplication::focusWidget(), table);
            const QList<QWidget *> path = KeyboardCheck::tabPath(window, 12);
            // If Tab merely moved from cell to cell, the table would be its own next stop and the
            // keyboard user could not get out.
            QVERIFY2(path.first() != table, qPrintable(item));
            QVERIFY2(path.contains(m_window->sourceList()), qPrintable(item));
            QVERIFY2(path.contains(m_window->searchField()), qPrintable(item));
            QVERIFY2(path.contains(table), qPrintable(item));
            QVERIFY2(path.contains(bar->widgetForAction(m_window->toolbarAction(Action::Refresh))), qPrintable(item));
            // The table has to come directly after the search field. This comparison needs the
            // contains checks above: a missing search field has the index -1, and -1 + 1 = 0 would
            // match a table at the start of the path.
            QCOMPARE(path.indexOf(m_window->searchField()) + 1, path.indexOf(table));
            QCOMPARE(KeyboardCheck::unnamedControls(window), QStringList());
        }

        QVERIFY(m_window->showSourceListItem(QStringLiteral("CallsList")));
        const QAbstractItemModel *model = m_window->currentViewController()->tableView()->model();
        const int row = rowOf(KVListKind::Call, QStringLiteral("c-missed"));
        const QModelIndex time = model->index(row, KVListTableModel::CallTime);
        // The time cell has to read out the same wording as the date transformer produces for the
        // stored time.
        QCOMPARE(time.data(Qt::AccessibleTextRole).toString(),
            KVDateTransformer::transformedValue(time.data(KVListTableModel::TimeRole)).toString());
        QCOMPARE(model->index(row, KVListTableModel::CallState).data(Qt::AccessibleTextRole).toString(),
            QStringLiteral("Missed call"));
        QCOMPARE(model->index(row, KVListTableModel::CallDescription).data(Qt::AccessibleTextRole).toString(),
            QStringLiteral("Carl Dorn, Dorn GmbH"));
        QCOMPARE(model->index(row, KVListTableModel::CallDuration).data(Qt::AccessibleTextRole).toString(),
            QStringLiteral("00:01:05"));
        QVERIFY(m_window->showSourceListItem(QStringLiteral("FaxList")));
        const QAbstractItemModel *faxes = m_window->currentViewController()->tableView()->model();
        const QModelIndex folder
            = faxes->index(rowOf(KVListKind::Fax, QStringLiteral("f-private")), KVListTableModel::FaxFolder);
        QCOMPARE(folder.data(Qt::AccessibleTextRole).toString(),
            KVViewController::folderTitle(KVListKind::Fax, folder.data().toString()));
        // Makes sure that the text read out is the translated folder title and not just the
        // server's folder name passed through.
        QVERIFY(folder.data(Qt::AccessibleTextRole).toString() != folder.data().toString());
    }

    // Made as small as it goes, the window still shows its texts whole on every list.
    void minimumSize()
    {
        m_window->showWindow();
        for (const QString &item : { QStringLiteral("CallsList"), QStringLiteral("VoiceMailList"),
                 QStringLiteral("FaxList"), QStringLiteral("Statistics") }) {
            QVERIFY(m_window->selectSourceListItem(item));
            // The cut texts are joined into one string, so a failure names them in its message
            // instead of giving a mere count.
            QCOMPARE(SqueezeCheck::cutTexts(m_window->window()).join(QStringLiteral(", ")), QString());
        }
    }

    // In a dark palette the scope bar and the statistics are dark too, not light blocks.
    void darkPalette()
    {
        const QPalette dark = DarkPalette::palette();
        KVScopeBar bar;
        bar.setPalette(dark);
        bar.resize(300, 30);
        // The measured area leaves out 10 pixels at the sides and 5 at top and bottom of the 300
        // by 30 bar, so the edges do not influence the result.
        QVERIFY(DarkPalette::lightness(bar.grab().toImage(), QRect(10, 5, 280, 20)) < 0.4);

        // The palette is set on the window alone; the statistics view inside has to take it over
        // from there.
        m_window->window()->setPalette(dark);
        m_window->window()->resize(960, 560);
        m_window->showWindow();
        QVERIFY(m_window->selectSourceListItem(QStringLiteral("Statistics")));
        auto *statistics = m_window->window()->findChild<KVStatisticsView *>();
        QVERIFY(statistics);
        // Lets pending layout and palette changes arrive before the picture is taken.
        QApplication::processEvents();
        const QImage picture = statistics->grab().toImage();
        QVERIFY(DarkPalette::lightness(picture, picture.rect()) < 0.4);
    }

    // Follows a fax preview through changes of the list. A stored document opens without a
    // request, the group row keeps both the tab and the preview, and moving to the calls closes
    // the preview and shows the full call list.
    void switchingLists()
    {
        QVERIFY(m_window->selectSourceListItem(QStringLiteral("FaxSentList")));
        const QString folder = controller(KVListKind::Fax)->listFolder();
        // The document is in the list's folder and the store knows its file name, so the entry
        // counts as already fetched.
        QVERIFY(writePdf(QDir(folder).filePath(QStringLiteral("sent.pdf")), 3));
        m_store->setFileName(KVListKind::Fax, QStringLiteral("f-sent"), QStringLiteral("sent.pdf"));
        select(KVListKind::Fax, { QStringLiteral("f-sent") });
        m_window->toolbarAction(Action::Show)->trigger();
        KVViewController *faxes = view(KVListKind::Fax);
        QTRY_VERIFY(faxes->isPreviewOpen());
        QCOMPARE(faxes->previewWindow()->page(), KVPreviewWindow::Page::Document);
        QCOMPARE(faxes->previewWindow()->pageCount(), 3);
        // The list requests of init() were forgotten, so an empty record proves that the document
        // was shown without asking the server.
        QVERIFY(m_requests->requests.isEmpty());

        QVERIFY(m_window->selectSourceListItem(QStringLiteral("root")));
        QCOMPARE(m_window->currentTab(), 2);
        QVERIFY(faxes->isPreviewOpen());
        QVERIFY(m_window->selectSourceListItem(QStringLiteral("CallsList")));
        QCOMPARE(m_window->currentTab(), 0);
        QCOMPARE(shownIds(KVListKind::Call).size(), 5);
        QVERIFY(!faxes->isPreviewOpen());
    }

    // Arrow keys in the preview move the table's selection and the preview follows; an
    // unreadable document says so and offers the default application.
    void previewFollowsSelection()
    {
        QVERIFY(m_window->selectSourceListItem(QStringLiteral("FaxList")));
        const QDir folder(controller(KVListKind::Fax)->listFolder());
        QVERIFY(writePdf(folder.filePath(QStringLiteral("new.pdf")), 1));
        QFile broken(folder.filePath(QStringLiteral("old.pdf")));
        QVERIFY(broken.open(QIODevice::WriteOnly));
        // The file begins like a PDF but has no document structure, so it exists and opens as a
        // file while the PDF reader has to give up on it.
        broken.write("%PDF-1.4 this is no document");
        broken.close();
        m_store->setFileName(KVListKind::Fax, QStringLiteral("f-new"), QStringLiteral("new.pdf"));
        m_store->setFileName(KVListKind::Fax, QStringLiteral("f-old"), QStringLiteral("old.pdf"));
        KVViewController *faxes = view(KVListKind::Fax);
        faxes->model()->reload();
        select(KVListKind::Fax, { QStringLiteral("f-new") });
        // Arrow keys move on from the current index, which select() does not set.
        faxes->tableView()->setCurrentIndex(faxes->model()->index(rowOf(KVListKind::Fax, QStringLiteral("f-new")), 1));
        faxes->onShow();
        QTRY_VERIFY(faxes->isPreviewOpen());
        QTRY_COMPARE(faxes->previewWindow()->pageCount(), 1);
        // Opening the preview has marked the entry as read in the store.
        QVERIFY(!m_store->entryWithId(KVListKind::Fax, QStringLiteral("f-new"))->unread);

        // The key goes to the preview window, yet the table's selection must move: f-old is 60
        // seconds older than f-new and so sits one row below it.
        QTest::keyClick(faxes->previewWindow(), Qt::Key_Down);
        QCOMPARE(faxes->tableView()->selectedRows(), QList<int> { rowOf(KVListKind::Fax, QStringLiteral("f-old")) });
        QTRY_COMPARE(faxes->previewWindow()->page(), KVPreviewWindow::Page::Unreadable);
        QVERIFY(faxes->previewWindow()->currentPath().endsWith(QLatin1String("old.pdf")));
        QVERIFY(!faxes->message().isEmpty());
        // The space bar closes the preview again, also when it shows the notice about an
        // unreadable document.
        QTest::keyClick(faxes->previewWindow(), Qt::Key_Space);
        QVERIFY(!faxes->isPreviewOpen());
    }

    // One search narrows all three lists; every word must match (description or number,
    // ignoring case and accents); clearing the field shows everything again.
    void searchNarrowsAllLists()
    {
        // The blanks around the word do not count. Berger matches the default description of
        // c-in-1 and c-in-2 but not Berta Kühn of v-private.
        m_window->searchField()->setText(QStringLiteral("  berger "));
        QCOMPARE(shownIds(KVListKind::Call), (QStringList { "c-in-1", "c-in-2" }));
        QCOMPARE(shownIds(KVListKind::Voicemail), QStringList { "v-inbox" });
        QCOMPARE(shownIds(KVListKind::Fax), (QStringList { "f-new", "f-sent" }));
        // Typed without the umlaut, the word still finds Kühn.
        m_window->searchField()->setText(QStringLiteral("kuhn"));
        QCOMPARE(shownIds(KVListKind::Voicemail), QStringList { "v-private" });
        QCOMPARE(shownIds(KVListKind::Fax), QStringList { "f-private" });
        // Two blanks separate two words, and both have to match. Carl Dorn, Dorn GmbH has both of
        // them; the voicemail from Carl Dorn lacks the second and drops out.
        m_window->searchField()->setText(QStringLiteral("dorn  gmbh"));
        QCOMPARE(shownIds(KVListKind::Call), QStringList { "c-missed" });
        QCOMPARE(shownIds(KVListKind::Voicemail), QStringList());
        // Sub-list and search apply together: f-old matches the words but is not a sent fax.
        // Clearing the search afterwards lifts only the search, so f-sent comes back alone.
        QVERIFY(m_window->selectSourceListItem(QStringLiteral("FaxSentList")));
        QCOMPARE(shownIds(KVListKind::Fax), QStringList());
        m_window->searchField()->clear();
        QCOMPARE(shownIds(KVListKind::Fax), QStringList { "f-sent" });
        QCOMPARE(shownIds(KVListKind::Call).size(), 5);
    }

    // Which actions a selection allows, in the context menu's rule and on the toolbar.
    void actionValidation_data()
    {
        // The rows about address cards depend on actionValidation() giving c-in-2 a person before
        // the check; c-out has none.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QStringList>("selected");
        QTest::addColumn<QString>("clicked"); // entry under the context menu, "" for none
        QTest::addColumn<int>("action");
        QTest::addColumn<bool>("valid");
        const int call = int(KVListKind::Call), vm = int(KVListKind::Voicemail), fx = int(KVListKind::Fax);
        const QStringList none;
        QTest::newRow("show, nothing") << vm << none << "" << int(Action::Show) << false;
        QTest::newRow("show, clicked row") << vm << none << "v-old" << int(Action::Show) << true;
        QTest::newRow("delete, selection")
            << fx << QStringList { "f-old", "f-new" } << "" << int(Action::Delete) << true;
        QTest::newRow("save, nothing") << fx << none << "" << int(Action::Save) << false;
        QTest::newRow("refresh, nothing") << call << none << "" << int(Action::Refresh) << true;
        QTest::newRow("fetch more, nothing") << fx << none << "" << int(Action::FetchMore) << true;
        QTest::newRow("open card, no person")
            << call << QStringList { "c-out" } << "" << int(Action::OpenAddressBook) << false;
        QTest::newRow("open card, person")
            << call << QStringList { "c-in-2" } << "" << int(Action::OpenAddressBook) << true;
        QTest::newRow("open card, clicked person") << call << none << "c-in-2" << int(Action::OpenAddressBook) << true;
        // The first selected row decides: c-in-2 lies above c-out and already has a person, so
        // nothing can be added although c-out has none.
        QTest::newRow("add, first selected has a person")
            << call << QStringList { "c-in-2", "c-out" } << "" << int(Action::AddToAddressBook) << false;
        QTest::newRow("add, no person") << call << QStringList { "c-out" } << "" << int(Action::AddToAddressBook)
                                        << true;
        QTest::newRow("add, nothing") << call << none << "" << int(Action::AddToAddressBook) << false;
    }
    void actionValidation()
    {
        QFETCH(int, kind);
        QFETCH(QStringList, selected);
        QFETCH(QString, clicked);
        QFETCH(int, action);
        QFETCH(bool, valid);
        // Gives c-in-2 its address-book person as a finished lookup would. The link is waited for,
        // and the model reloaded after it, so that the validation sees the person.
        QVERIFY(m_store->applyLookupResult(KVListKind::Call, QStringLiteral("c-in-2"),
            { { QStringLiteral("name"), QStringLiteral("Anna Berger") },
                { QStringLiteral("isAddressBookLookup"), true },
                { QStringLiteral("addressBookUUIDArray"), QVariantList { QStringLiteral("person-1") } } }));
        QTRY_VERIFY(!m_store->entryWithId(KVListKind::Call, QStringLiteral("c-in-2"))->addressBookURI.isEmpty());
        const KVListKind k = KVListKind(kind);
        view(k)->model()->reload();
        select(k, selected);
        // The row is looked up after reload and selection, when the numbering is final. -1 stands
        // for a menu opened on no row.
        view(k)->setClickedRow(clicked.isEmpty() ? -1 : rowOf(k, clicked));
        QCOMPARE(view(k)->validateAction(Action(action)), valid);
    }

    // The toolbar: only the actions a list has; the call list's Dial works without a selection
    // (it dials the first row), the fax list has none.
    void toolbarValidation()
    {
        QVERIFY(m_window->selectSourceListItem(QStringLiteral("CallsList")));
        // The toolbar may settle a moment after the list has changed, so the first check waits.
        QTRY_VERIFY(m_window->toolbarAction(Action::Dial)->isEnabled());
        QVERIFY(!m_window->toolbarAction(Action::Save)->isEnabled());
        QVERIFY(!m_window->toolbarAction(Action::Show)->isEnabled());
        m_window->toolbarAction(Action::Dial)->trigger();
        // Without a selection, Dial takes the top row. That is c-in-1, an inbound call, so its
        // caller's number is dialled. The row becomes selected by this, which in turn enables
        // Show.
        QCOMPARE(dialled(), QStringList { "+4930111" });
        QCOMPARE(view(KVListKind::Call)->tableView()->selectedRows(), QList<int> { 0 });
        QVERIFY(m_window->toolbarAction(Action::Show)->isEnabled());

        QVERIFY(m_window->selectSourceListItem(QStringLiteral("FaxList")));
        QVERIFY(!m_window->toolbarAction(Action::Dial)->isEnabled());
        QVERIFY(!m_window->toolbarAction(Action::Save)->isEnabled());
        select(KVListKind::Fax, { QStringLiteral("f-old") });
        QVERIFY(m_window->toolbarAction(Action::Save)->isEnabled());
        QVERIFY(!m_window->toolbarAction(Action::Dial)->isEnabled());

        // The context menu of a row: dialling back from the voicemail list dials the clicked caller.
        QVERIFY(m_window->selectSourceListItem(QStringLiteral("VoiceMailList")));
        KVViewController *vm = view(KVListKind::Voicemail);
        // No row is selected here; the clicked row alone must be enough for dialling.
        // updateContextMenu() brings the actions in line with that row and so has to run before
        // they are read.
        vm->setClickedRow(rowOf(KVListKind::Voicemail, QStringLiteral("v-private")));
        vm->updateContextMenu();
        QVERIFY(vm->contextAction(KVViewController::DialTag)->isEnabled());
        QVERIFY(vm->contextAction(KVViewController::SaveTag)->isVisible());
        QVERIFY(!view(KVListKind::Call)->contextAction(KVViewController::SaveTag)->isVisible());
        vm->contextAction(KVViewController::DialTag)->trigger();
        QCOMPARE(dialled().last(), QStringLiteral("+4930777"));
    }

    // Deleting a selection removes the rows at once and deletes on the server one entry after
    // the other.
    void deleteSelection()
    {
        QVERIFY(m_window->selectSourceListItem(QStringLiteral("VoiceMailList")));
        select(KVListKind::Voicemail, { QStringLiteral("v-inbox"), QStringLiteral("v-private") });
        m_window->toolbarAction(Action::DeleteSelection)->trigger();
        // The rows are gone before the server has answered anything.
        QCOMPARE(shownIds(KVListKind::Voicemail), QStringList { "v-old" });
        // Two entries were selected but one request is out: the second waits in the queue until
        // the first is answered.
        QTRY_COMPARE(m_requests->requests.size(), 1);
        QCOMPARE(m_requests->requests.at(0).kind, QStringLiteral("deleteListEntry"));
        QCOMPARE(m_requests->requests.at(0).args.at(0).toInt(), serverList(KVListKind::Voicemail));
        // The remaining voicemail v-old is read, so the badge disappears altogether.
        QTRY_COMPARE(badge(QStringLiteral("VoiceMailList")), SourceListItem::NoBadge);

        KVViewController *vm = view(KVListKind::Voicemail);
        m_requests->answer(0, KVAnswer::success(1));
        QTRY_COMPARE(m_requests->requests.size(), 2);
        // Which of the two entries is deleted first is left open. The second request only has to
        // name the one that the first did not.
        QCOMPARE(m_requests->requests.at(1).args.at(1),
            m_requests->requests.at(0).args.at(1) == QStringLiteral("v-inbox") ? QStringLiteral("v-private")
                                                                               : QStringLiteral("v-inbox"));
        m_requests->answer(1, KVAnswer::success(1));
        QTRY_VERIFY(vm->queue()->isEmpty());
    }

    // Rows are dragged out with the mouse. The drag carries the files already here at once; the
    // missing ones are fetched meanwhile (progress under the table, the entries stay unread)
    // and the next drag carries them too. Call rows have no files and do not drag.
    void dragRowsWithTheMouse()
    {
        CannedHttpServer http;
        // A single answer is prepared, enough for the one file that is missing.
        http.answers = { { 200, "RIFF-inbox" } };
        m_window->showWindow();
        QVERIFY(QTest::qWaitForWindowExposed(m_window->window()));
        QVERIFY(m_window->selectSourceListItem(QStringLiteral("VoiceMailList")));
        KVViewController *vm = view(KVListKind::Voicemail);
        // v-old gets a file on disk and a file name in the store, so it is ready to be dragged,
        // while v-inbox has neither.
        QFile here(QDir(controller(KVListKind::Voicemail)->listFolder()).filePath(QStringLiteral("old.wav")));
        QVERIFY(here.open(QIODevice::WriteOnly));
        here.write("RIFF-old");
        here.close();
        m_store->setFileName(KVListKind::Voicemail, QStringLiteral("v-old"), QStringLiteral("old.wav"));
        select(KVListKind::Voicemail, { QStringLiteral("v-inbox"), QStringLiteral("v-old") });
        // The press lands on one of two selected rows. The drag has to start right away with the
        // one file that exists instead of waiting for the other.
        QCOMPARE(dragByMouse(vm, QStringLiteral("v-old")), QList<QUrl> { QUrl::fromLocalFile(here.fileName()) });
        QTRY_COMPARE(m_requests->count(QStringLiteral("fetchFileUrl")), 1);
        QCOMPARE(m_requests->last(QStringLiteral("fetchFileUrl")).args.at(1).toString(), QStringLiteral("v-inbox"));
        QVERIFY(vm->operationStatusBar()->isVisible());
        QCOMPARE(vm->operationStatus(),
            QStringLiteral("Fetching the files to drag: 0 of 1 here. Drag the rows again once they are here."));
        // The request is answered with a URL on the local test server, and the file is then
        // downloaded from there.
        m_requests->answer(m_requests->lastIndex(QStringLiteral("fetchFileUrl")),
            KVAnswer::success(QStringLiteral("http://127.0.0.1:%1/download/v-inbox").arg(http.port())));
        QTRY_VERIFY(!vm->operationStatusBar()->isVisible());
        QCOMPARE(vm->message(), qtTrId("ListDragFilesReady"));
        // Fetching a file for a drag is not the same as showing it: the entry stays unread and no
        // preview opens.
        QVERIFY(m_store->entryWithId(KVListKind::Voicemail, QStringLiteral("v-inbox"))->unread);
        QVERIFY(!vm->isPreviewOpen());

        select(KVListKind::Voicemail, { QStringLiteral("v-inbox"), QStringLiteral("v-old") });
        // Now both files are carried, in row order: v-inbox is the newer entry, so the first URL
        // has to lead to the downloaded content.
        const QList<QUrl> both = dragByMouse(vm, QStringLiteral("v-inbox"));
        QCOMPARE(both.size(), 2);
        QFile fetched(both.first().toLocalFile());
        QVERIFY(fetched.open(QIODevice::ReadOnly));
        QCOMPARE(fetched.readAll(), QByteArray("RIFF-inbox"));
        // Still one request in total, so the second drag used the file that was already fetched.
        QCOMPARE(m_requests->count(QStringLiteral("fetchFileUrl")), 1);

        QVERIFY(m_window->selectSourceListItem(QStringLiteral("CallsList")));
        KVViewController *calls = view(KVListKind::Call);
        select(KVListKind::Call, { QStringLiteral("c-in-1") });
        QVERIFY(!calls->model()->flags(calls->model()->index(0, 2)).testFlag(Qt::ItemIsDragEnabled));
        QVERIFY(dragByMouse(calls, QStringLiteral("c-in-1")).isEmpty());
    }

    // Logged out, a show waits for the connection: the list says so under the table (in the
    // user's language), and its Cancel drops the action, so no preview pops up after the login.
    void waitingForConnectionShownAndCancelled()
    {
        // Set before the action is triggered, so the operation starts without a connection and has
        // to wait.
        m_requests->setConnectionState(KVRequests::ConnectionNone);
        m_window->showWindow();
        QVERIFY(m_window->selectSourceListItem(QStringLiteral("FaxList")));
        KVViewController *faxes = view(KVListKind::Fax);
        select(KVListKind::Fax, { QStringLiteral("f-old") });
        m_window->toolbarAction(Action::Show)->trigger();
        QTRY_COMPARE(m_requests->count(QStringLiteral("fetchFileUrl")), 1);
        QVERIFY(faxes->operationStatusBar()->isVisible());
        QCOMPARE(faxes->operationStatus(),
            QStringLiteral("Waiting for the connection to the phone system. Pending actions: 1"));
        {
            // The status text is built anew when the connection state changes, so the state is
            // moved on after the German texts are installed. The block limits the translator's
            // life, and the later checks run in English again.
            QTranslator german;
            QVERIFY(german.load(QStringLiteral(":/translations/orvanti_de.qm")));
            QCoreApplication::installTranslator(&german);
            m_requests->setConnectionState(KVRequests::ConnectionConnecting);
            QCOMPARE(faxes->operationStatus(),
                QStringLiteral("Warten auf die Verbindung zur Telefonanlage. Ausstehende Aktionen: 1"));
            QCoreApplication::removeTranslator(&german);
        }
        auto *cancel = faxes->operationStatusBar()->findChild<QPushButton *>(QStringLiteral("operationCancel"));
        QVERIFY(cancel);
        QVERIFY(!cancel->accessibleName().isEmpty());
        QTest::mouseClick(cancel, Qt::LeftButton);
        QVERIFY(faxes->queue()->isEmpty());
        QVERIFY(!faxes->operationStatusBar()->isVisible());
        m_requests->setConnectionState(KVRequests::ConnectionConnected);
        // The answer arrives after the operation was cancelled. It must have no effect, although
        // the connection is back by now.
        m_requests->answer(m_requests->lastIndex(QStringLiteral("fetchFileUrl")),
            KVAnswer::success(QStringLiteral("http://127.0.0.1:1/download/f-old")));
        // Leaves time for a preview or a second request to turn up wrongly before their absence is
        // checked.
        QTest::qWait(50);
        QVERIFY(!faxes->isPreviewOpen());
        QCOMPARE(m_requests->count(QStringLiteral("fetchFileUrl")), 1);
        QVERIFY(!faxes->operationStatusBar()->isVisible());
    }

    // Saving asks for a path per selected entry; cancelling keeps what was chosen before.
    void saveDialogCancel()
    {
        KVViewController *faxes = view(KVListKind::Fax);
        QStringList proposed;
        const QString target = m_dir.filePath(QStringLiteral("chosen.pdf"));
        // Answers the first question with a path and the second with a cancelled dialog. Three
        // faxes are selected but two proposals are counted: cancelling ends the questions, and the
        // third entry is not asked about.
        faxes->setSavePathProvider([&](const QString &path) {
            proposed << QFileInfo(path).fileName();
            return proposed.size() == 1 ? target : QString();
        });
        select(KVListKind::Fax, { QStringLiteral("f-sent"), QStringLiteral("f-new"), QStringLiteral("f-old") });
        faxes->onSave();
        QCOMPARE(proposed.size(), 2);
        QVERIFY(proposed.first().startsWith(QLatin1String("Fax_R_+4930555099_")));
        // The entry that already had its path stays in the queue as a save operation, despite the
        // cancelled second dialog.
        QCOMPARE(faxes->queue()->operations().size(), 1);
        QCOMPARE(faxes->queue()->operations().first().destination, target);
        QCOMPARE(faxes->queue()->operations().first().reason, uint(KVServerOperation::Save));
    }

    // A changed "RefreshInterval" refreshes the three lists at once, call list first, and runs
    // the timer with the new period; a changed "RequestLimit" refreshes at once.
    void refreshTimerFollowsSettings()
    {
        // The setting is in minutes and the timer in milliseconds: 10 minutes give 600000, and
        // 0.001 minutes give 60.
        QCOMPARE(m_window->refreshTimer()->interval(), 10 * 60 * 1000);
        Settings::client().setValue(QStringLiteral("RefreshInterval"), 0.001); // 60 ms
        // The count is compared without waiting: the requests go out while the setting is being
        // stored.
        QCOMPARE(m_requests->requests.size(), 3);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(m_requests->requests.at(i).kind, QStringLiteral("fetchList"));
            QCOMPARE(m_requests->requests.at(i).args.at(0).toInt(), i); // calls, voicemail, faxes
        }
        QCOMPARE(m_window->refreshTimer()->interval(), 60);
        // Answered with empty lists, so that no request is open when the timer fires next.
        for (KVListKind kind : { KVListKind::Call, KVListKind::Voicemail, KVListKind::Fax })
            answer(kind, {});
        QSignalSpy ticks(m_window->refreshTimer(), &QTimer::timeout);
        QVERIFY(ticks.wait(2000));
        // Three requests from the change of the setting and three from one tick of the timer.
        QCOMPARE(m_requests->requests.size(), 6);
        for (KVListKind kind : { KVListKind::Call, KVListKind::Voicemail, KVListKind::Fax })
            answer(kind, {});
        // Back to the long period, so that no further tick can add to the counts below. The change
        // itself refreshes the lists once more, giving 9.
        Settings::client().setValue(QStringLiteral("RefreshInterval"), 10);
        QCOMPARE(m_requests->requests.size(), 9);
        for (KVListKind kind : { KVListKind::Call, KVListKind::Voicemail, KVListKind::Fax })
            answer(kind, {});
        Settings::client().setValue(QStringLiteral("RequestLimit"), 7);
        QCOMPARE(m_requests->requests.size(), 12);
        // The limit travels as the last argument of a list request. Changing it refreshes the
        // lists but leaves the timer's period alone.
        QCOMPARE(m_requests->requests.last().args.last().toInt(), 7);
        QCOMPARE(m_window->refreshTimer()->interval(), 10 * 60 * 1000);
    }

    // A caller description is text on the detail page, never markup; the name and company of a
    // description without an address-book person go to their own places.
    void detailPageEscapesDescription()
    {
        // The comma separates name and company. Both halves carry markup characters, and the
        // trailing blank must be gone on the page.
        const QString evil = QStringLiteral("<img src=x onerror=alert(1)>, Evil <b>Corp</b> ");
        QVERIFY(m_store->addEntry([&] {
            KVListEntry e;
            e.kind = KVListKind::Call;
            e.id = QStringLiteral("evil/1");
            e.time = m_now.addSecs(-10);
            e.callerNumber = QStringLiteral("+49301<script>");
            e.direction = KVCallListEntryDirectionInbound;
            e.result = KVCallListEntryResultAnswered;
            e.callDescription = evil;
            return e;
        }()));
        KVCallViewController *calls = m_window->callViewController();
        calls->model()->reload();
        select(KVListKind::Call, { QStringLiteral("evil/1") });
        calls->onShow();
        // The slash of the id becomes an underscore in the file name, so the page stays directly
        // in the detail folder instead of pointing into a subfolder.
        const QString page = KVCallViewController::detailFolder() + QStringLiteral("/evil_1.html");
        QCOMPARE(calls->quickViewItems(), QStringList { page });
        QVERIFY(QFileInfo::exists(KVCallViewController::detailFolder() + QStringLiteral("/evil_1.jpg")));
        QFile file(page);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString html = QString::fromUtf8(file.readAll());
        QVERIFY(html.contains(QLatin1String("&lt;img src=x onerror=alert(1)&gt;")));
        // Checks both directions: the escaped form is on the page and the raw tag is not. The
        // caller's number contains a tag as well and must not bring it in either.
        QVERIFY(!html.contains(QLatin1String("<img src=x")));
        QVERIFY(!html.contains(QLatin1String("<script>")));
        QVERIFY(html.contains(QLatin1String("Evil &lt;b&gt;Corp&lt;/b&gt;</p>")));
        QTRY_VERIFY(calls->isPreviewOpen());
        QCOMPARE(calls->previewWindow()->page(), KVPreviewWindow::Page::Html);
        // In the rendered page the escaped characters read as typed again, so the user sees the
        // description literally.
        const QString shown = calls->previewWindow()->browser()->toPlainText();
        QVERIFY(shown.contains(QLatin1String("<img src=x onerror=alert(1)>")));
        QVERIFY(!m_store->entryWithId(KVListKind::Call, QStringLiteral("evil/1"))->unread);
    }

    void insertString_data()
    {
        // Placeholders are matched whatever their case, but the blanks inside the marks are
        // required. The inserted string goes in as it stands: signs such as \1 and $1 have no
        // special meaning, and a placeholder inside it is not replaced again. A null string leaves
        // nothing in the placeholder's place.
        QTest::addColumn<QString>("templateText");
        QTest::addColumn<QString>("string");
        QTest::addColumn<QString>("expected");
        QTest::newRow("exact") << "<b><% UserName %></b>"
                               << "Anna"
                               << "<b>Anna</b>";
        QTest::newRow("other case, twice") << "<% username %>/<% USERNAME %>"
                                           << "A"
                                           << "A/A";
        QTest::newRow("no blanks is no placeholder") << "<%UserName%>"
                                                     << "A"
                                                     << "<%UserName%>";
        QTest::newRow("replacement is plain text") << "<% UserName %>"
                                                   << "\\1 $1 <% UserName %>"
                                                   << "\\1 $1 <% UserName %>";
        QTest::newRow("missing string") << "x<% UserName %>y" << QString() << "xy";
    }
    void insertString()
    {
        QFETCH(QString, templateText);
        QFETCH(QString, string);
        QTEST(KVCallViewController::insertString(string, templateText, QStringLiteral("UserName")), "expected");
    }

    // Adding a fax's sender: the new person gets the shown number; the lookup that follows
    // uses the caller's number; the card opens.
    void addToAddressBook()
    {
        KVViewController *faxes = view(KVListKind::Fax);
        select(KVListKind::Fax, { QStringLiteral("f-sent") });
        // Updating the menu also notes the address book's name on the action; the test compares
        // that property and then triggers the same action.
        faxes->updateContextMenu();
        const QStringList books = m_addresses->writableAdressBookNames();
        QCOMPARE(books.size(), 1);
        QCOMPARE(
            faxes->contextAction(KVViewController::AddToAddressBookTag)->property(KVViewController::BookNameProperty),
            QVariant(books.first()));
        faxes->contextAction(KVViewController::AddToAddressBookTag)->trigger();
        QCOMPARE(m_opened.size(), 1);
        QVERIFY(m_opened.first().toLocalFile().endsWith(QLatin1String(".vcf")));
        QFile card(m_opened.first().toLocalFile());
        QVERIFY(card.open(QIODevice::ReadOnly));
        const QByteArray vcf = card.readAll();
        QVERIFY(vcf.contains("Anna Berger") || vcf.contains("Berger"));
        // The card holds the called number, which is the one shown for a sent fax, whereas the
        // lookup afterwards asks for the caller's number.
        QVERIFY(vcf.contains("+4930555099"));
        QCOMPARE(m_lookups, QStringList { "+4940333" });
    }

    void durationTransformer_data()
    {
        // Examples of the arithmetic: 3725 = 1 × 3600 + 2 × 60 + 5 gives 01:02:05, and 100000
        // gives 27:46:40, so hours go on counting past a day. A number stored as text and an empty
        // value both give an invalid result.
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QVariant>("expected");
        QTest::newRow("hour, minutes, seconds") << QVariant(qint64(3725)) << QVariant(QStringLiteral("01:02:05"));
        QTest::newRow("seconds") << QVariant(59) << QVariant(QStringLiteral("00:00:59"));
        QTest::newRow("zero") << QVariant(0.0) << QVariant(QStringLiteral("00:00:00"));
        QTest::newRow("a day and more") << QVariant(100000) << QVariant(QStringLiteral("27:46:40"));
        QTest::newRow("text is no number") << QVariant(QStringLiteral("59")) << QVariant();
        QTest::newRow("nothing") << QVariant() << QVariant();
    }
    void durationTransformer()
    {
        QFETCH(QVariant, value);
        QTEST(KVDurationValueTransformer::transformedValue(value), "expected");
    }

    void dateTransformer_data()
    {
        QTest::addColumn<QDateTime>("date");
        QTest::addColumn<QString>("expected");
        // A fixed current time makes the rows independent of the day of the run. 13 December is
        // three days back and a Sunday, day 7; 10 December is six days back and a Thursday, day 4.
        const QDateTime now(QDate(2026, 12, 16), QTime(15, 0)); // a Wednesday, local time
        const QLocale locale;
        // The clock time is formatted with the machine's own locale, as are the weekday names, so
        // the expected texts fit whatever locale the tests run under.
        auto time = [&](const QDateTime &d) { return locale.toString(d.time(), QLocale::ShortFormat); };
        const QDateTime today(QDate(2026, 12, 16), QTime(9, 5));
        const QDateTime yesterday(QDate(2026, 12, 15), QTime(23, 59));
        const QDateTime threeBack(QDate(2026, 12, 13), QTime(8, 0));
        const QDateTime sixBack(QDate(2026, 12, 10), QTime(8, 0));
        const QDateTime eightBack(QDate(2026, 12, 8), QTime(8, 0));
        const QDateTime tomorrow(QDate(2026, 12, 17), QTime(8, 0));
        QTest::newRow("today") << today << QStringLiteral("Today ") + time(today);
        QTest::newRow("yesterday") << yesterday << QStringLiteral("Yesterday ") + time(yesterday);
        QTest::newRow("three days back") << threeBack
                                         << locale.dayName(7, QLocale::LongFormat) + QLatin1Char(' ') + time(threeBack);
        QTest::newRow("six days back") << sixBack
                                       << locale.dayName(4, QLocale::LongFormat) + QLatin1Char(' ') + time(sixBack);
        // Beyond the past week, and likewise in the future, the full short date is expected
        // instead of a weekday.
        QTest::newRow("eight days back") << eightBack << locale.toString(eightBack, QLocale::ShortFormat);
        QTest::newRow("future") << tomorrow << locale.toString(tomorrow, QLocale::ShortFormat);
        // The value is in UTC, but the day it belongs to is decided in local time.
        QTest::newRow("UTC value, local day") << today.toUTC() << QStringLiteral("Today ") + time(today);
    }
    void dateTransformer()
    {
        QFETCH(QDateTime, date);
        QTEST(KVDateTransformer::transformedValue(date, QDateTime(QDate(2026, 12, 16), QTime(15, 0))).toString(),
            "expected");
        // A text is not taken for a date, even one that reads like a day.
        QVERIFY(!KVDateTransformer::transformedValue(QStringLiteral("today")).isValid());
    }

    // The description column sorts by its text, localized and ignoring case; the header's
    // time column newest first is the store's order again.
    void sortByDescription()
    {
        KVListTableModel *model = view(KVListKind::Call)->model();
        view(KVListKind::Call)
            ->tableView()
            ->horizontalHeader()
            ->setSortIndicator(KVListTableModel::CallDescription, Qt::AscendingOrder);
        // Read row by row, because shownIds() would sort the ids and hide the order under test.
        QStringList order;
        for (int row = 0; row < model->rowCount(); ++row)
            order << model->entry(row).id;
        // The first two rows are skipped since both read Anna Berger and their mutual order is
        // left open. Ignoring case puts bob before Carl; comparing bare character codes would
        // place the capital C first.
        QCOMPARE(order.mid(2),
            (QStringList { QStringLiteral("c-out-missed"), QStringLiteral("c-missed"), QStringLiteral("c-out") }));
        view(KVListKind::Call)
            ->tableView()
            ->horizontalHeader()
            ->setSortIndicator(KVListTableModel::CallTime, Qt::DescendingOrder);
        QCOMPARE(model->entry(0).id, QStringLiteral("c-in-1"));
        QCOMPARE(model->entry(4).id, QStringLiteral("c-out-missed"));
    }

    // Hiding a column from the header's menu, and the layout surviving a new window.
    void columnMenuAndLayout()
    {
        KVViewController *calls = view(KVListKind::Call);
        QMenu *menu = calls->columnMenu();
        QCOMPARE(menu->actions().size(), KVListTableModel::CallColumnCount - 1); // the image column has no title
        // The image column 0 has no menu entry, so the action for a column sits one position lower
        // than the column's number.
        QAction *line = menu->actions().at(KVListTableModel::CallLine - 1);
        QVERIFY(line->isChecked());
        line->trigger();
        QVERIFY(calls->tableView()->isColumnHidden(KVListTableModel::CallLine));
        QVERIFY(!line->isChecked());
        m_window->window()->resize(777, 444);
        // The old window is gone before the new one is built, so the hidden column and the size of
        // 777 by 444 can come only from what was saved. Nothing in this test shows the column
        // again, so windows of later tests may start with it hidden.
        m_window.reset();
        m_window = std::make_unique<KVListWindowController>(m_store.get(), m_addresses.get());
        QVERIFY(m_window->callViewController()->tableView()->isColumnHidden(KVListTableModel::CallLine));
        QCOMPARE(m_window->window()->size(), QSize(777, 444));
        QVERIFY(
            !m_window->callViewController()->columnMenu()->actions().at(KVListTableModel::CallLine - 1)->isChecked());
    }

    // The shown entries (sub-list and search) go to a CSV file that a CSV reader gives back as
    // the model shows them: titles in the user's language, local times with their offset,
    // numbers kept as text with their "+", names with umlauts, commas and quotes intact.
    void exportShownEntries()
    {
        KVListEntry e;
        e.kind = KVListKind::Call;
        e.id = QStringLiteral("c-quoted");
        e.time = m_now.addSecs(-30);
        e.direction = KVCallListEntryDirectionInbound;
        e.result = KVCallListEntryResultAnswered;
        e.callerNumber = QStringLiteral("+4930999");
        e.calledNumber = QStringLiteral("+4930555010");
        e.callDescription = QStringLiteral("Jörg \"Jo\" Müller, Bäckerei");
        e.duration = 3725;
        QVERIFY(m_store->addEntry(e));
        // The same entry is reused with a new id, time, number and description; direction, result
        // and duration carry over. Its number has no plus sign and its description begins with an
        // equals sign, the two cases treated differently in the file.
        e.id = QStringLiteral("c-formula");
        e.time = m_now.addSecs(-40);
        e.callerNumber = QStringLiteral("0301234");
        e.callDescription = QStringLiteral("=HYPERLINK(\"http://x\")");
        QVERIFY(m_store->addEntry(e));
        QVERIFY(m_window->selectSourceListItem(QStringLiteral("CallsListIncoming")));
        m_window->window()->show();
        QStringList chosen;
        // Names the files calls1, calls2 and calls3 by counting the questions. The export is
        // expected to add the .csv ending itself.
        m_window->setExportPathProvider([&](const QString &proposed) {
            chosen << proposed;
            return m_dir.filePath(QStringLiteral("calls%1").arg(chosen.size())); // no suffix given
        });
        QVERIFY(m_window->exportListAction()->isEnabled());
        QVERIFY(!m_window->exportChartsAction()->isEnabled());

        // Runs one export and compares the file with the model, row by row. A failed check leaves
        // this lambda only, so the test continues with its next statement.
        auto exported = [&](KVListKind kind) {
            m_window->exportListAction()->trigger();
            QVERIFY(m_window->listExport());
            QSignalSpy finished(m_window->listExport(), &KVListExport::finished);
            QVERIFY(m_window->exportProgress());
            QVERIFY(!m_window->exportListAction()->isEnabled()); // one export at a time
            // Either the export has finished already or the test waits up to 10 seconds for it;
            // waiting for a signal that has come and gone would time out.
            QVERIFY(finished.count() || finished.wait(10000));
            QCOMPARE(finished.first().at(0).toBool(), true);
            QVERIFY(m_window->exportListAction()->isEnabled());
            const QString path = m_dir.filePath(QStringLiteral("calls%1.csv").arg(chosen.size()));
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QVERIFY(file.read(3) == QByteArray("\xef\xbb\xbf")); // spreadsheets read UTF-8 by it
            const QList<QStringList> records = readCsvWithPython(path);
            KVListTableModel *model = view(kind)->model();
            // One record more than there are rows, for the line of titles.
            QCOMPARE(records.size(), model->rowCount() + 1);
            QStringList titles;
            // Starts at 1, as the image column is not written as such. For calls, a Type column in
            // words takes its place after the time.
            for (int column = 1; column < model->columnCount(); ++column)
                titles << model->headerData(column, Qt::Horizontal).toString();
            if (kind == KVListKind::Call)
                titles.insert(1, QStringLiteral("Type"));
            QCOMPARE(records.first(), titles);
            const QRegularExpression withOffset(
                QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d[+-]\\d\\d:\\d\\d$"));
            // A number with a plus sign is written as a formula that yields text, as in
            // ="+4930999", so a spreadsheet keeps the plus. A number such as 0301234 is written
            // unchanged.
            auto number = [](const QString &n) {
                return n.startsWith(QLatin1Char('+')) ? QStringLiteral("=\"%1\"").arg(n) : n;
            };
            for (int row = 0; row < model->rowCount(); ++row) {
                const KVListEntry &shown = model->entry(row);
                const QStringList &r = records.at(row + 1);
                QVERIFY2(withOffset.match(r.at(0)).hasMatch(), qPrintable(r.at(0)));
                // The file holds whole seconds, so the milliseconds of the stored time are taken
                // off before the comparison.
                QCOMPARE(QDateTime::fromString(r.at(0), Qt::ISODate), shown.time.addMSecs(-shown.time.time().msec()));
                // A description that begins with an equals sign gets an apostrophe in front, so
                // that a spreadsheet shows it instead of calculating it.
                const QString name = shown.callDescription.startsWith(QLatin1Char('='))
                    ? QLatin1Char('\'') + shown.callDescription
                    : shown.callDescription;
                if (kind == KVListKind::Call) {
                    // The time was checked above and is simply repeated here. The constant
                    // Incoming fits because the exported sub-list holds incoming calls alone. The
                    // duration 3725 becomes 1:02:05; this way of building it holds for less than a
                    // day, since QTime starts again at midnight.
                    QCOMPARE(r,
                        (QStringList { r.at(0), QStringLiteral("Incoming"), name, number(shown.phoneNumber()),
                            number(shown.incomingLine()),
                            QTime(0, 0).addSecs(int(shown.duration)).toString(QStringLiteral("h:mm:ss")) }));
                } else {
                    QCOMPARE(r,
                        (QStringList { r.at(0), name, number(shown.displayNumber()),
                            KVViewController::folderTitle(kind, shown.folder),
                            shown.isPartial ? QStringLiteral("No") : QStringLiteral("Yes") }));
                }
            }
        };
        exported(KVListKind::Call);
        // c-in-1 and c-in-2 from init() plus the two entries added here.
        QCOMPARE(view(KVListKind::Call)->model()->rowCount(), 4); // the incoming calls
        QVERIFY(chosen.first().endsWith(QStringLiteral(".csv")));
        QVERIFY(QFile::exists(m_dir.filePath(QStringLiteral("calls1.csv"))));
        // The search leaves just the entry with Müller, so the second export shows that a filter
        // reaches the file as well.
        m_window->searchField()->setText(QStringLiteral("muller"));
        exported(KVListKind::Call);
        QCOMPARE(view(KVListKind::Call)->model()->rowCount(), 1);

        m_window->searchField()->clear();
        QVERIFY(m_window->selectSourceListItem(QStringLiteral("FaxList")));
        exported(KVListKind::Fax);
        QCOMPARE(view(KVListKind::Fax)->model()->rowCount(), 4);
    }

    // The statistics' charts are saved as one PNG image; the list export waits for a list.
    void exportCharts()
    {
        QVERIFY(m_window->selectSourceListItem(QStringLiteral("Statistics")));
        m_window->window()->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window->window()));
        QVERIFY(m_window->exportChartsAction()->isEnabled());
        QVERIFY(!m_window->exportListAction()->isEnabled());
        const QString path = m_dir.filePath(QStringLiteral("charts.png"));
        // The path is handed out only if the proposed name ends in .png; otherwise the dialog
        // counts as cancelled and the export would fail below.
        m_window->setExportPathProvider(
            [&](const QString &proposed) { return proposed.endsWith(QLatin1String(".png")) ? path : QString(); });
        QVERIFY(m_window->exportCharts());
        QImage image(path);
        QVERIFY(!image.isNull());
        // The picture covers the whole statistics view, pixel for pixel.
        QCOMPARE(image.size(), m_window->statisticsView()->size());
        // A cancelled dialog writes nothing.
        m_window->setExportPathProvider([](const QString &) { return QString(); });
        QVERIFY(!m_window->exportCharts());
    }

    void statistics()
    {
        const QDate first(2026, 12, 14);
        const QDate last(2026, 12, 16);
        // Times are given as local half hours and converted to UTC, so the counts come out right
        // only if days and hours are taken in local time.
        auto at = [](int day, int hour) { return QDateTime(QDate(2026, 12, day), QTime(hour, 30)).toUTC(); };
        QList<KVListEntry> calls;
        auto add = [&](const QDateTime &t, const QString &direction, const QString &result) {
            KVListEntry e;
            e.time = t;
            e.direction = direction;
            e.result = result;
            calls << e;
        };
        const QString in = KVCallListEntryDirectionInbound, out = KVCallListEntryDirectionOutbound;
        add(at(14, 9), in, KVCallListEntryResultAnswered);
        add(at(14, 9), in, KVCallListEntryResultMissed);
        add(at(16, 17), out, KVCallListEntryResultMissed);
        add(at(13, 9), in, KVCallListEntryResultAnswered); // before the period
        const KVStatisticsView::Statistics s = KVStatisticsView::compute(calls, first, last);
        // The period includes both its ends, and 15 December gets an entry of its own although no
        // call falls on it.
        QCOMPARE(s.days.size(), 3);
        QCOMPARE(s.days.at(0).answered, 1);
        QCOMPARE(s.days.at(0).missed, 1);
        QCOMPARE(s.days.at(1).answered + s.days.at(1).missed + s.days.at(1).outgoing, 0);
        // An outbound call counts as outgoing even when nobody answered, and not as missed.
        QCOMPARE(s.days.at(2).outgoing, 1);
        // Two calls on 14 December at half past nine. The one on 13 December has the same hour but
        // lies before the period; counted wrongly, it would make 3.
        QCOMPARE(s.hours.at(9), 2);
        QCOMPARE(s.hours.at(17), 1);

        // The view draws the store's calls when its entry is chosen.
        QVERIFY(m_window->selectSourceListItem(QStringLiteral("Statistics")));
        m_window->window()->show();
        QCOMPARE(m_window->currentTab(), 3);
        QTRY_VERIFY(!m_window->statisticsView()->statistics().days.isEmpty());
        int total = 0;
        for (const auto &d : m_window->statisticsView()->statistics().days)
            total += d.answered + d.missed + d.outgoing;
        // The five calls of init() appear once each, because a call goes into exactly one of the
        // three counts.
        QCOMPARE(total, 5);
        QVERIFY(!m_window->toolbarAction(Action::Refresh)->isEnabled());
    }
};

// The application object comes first, since widgets need it, and the resources are registered
// before the translation is loaded from them. A missing translation ends the run at once, as the
// texts expected by many tests would otherwise fail one by one. The translator is declared before
// the test object and so outlives it.
static int runListsuiTests(int argc, char **argv)
{
    QApplication app(argc, argv);
    KVListWindowController::initResources();
    QTranslator english;
    if (!english.load(QStringLiteral(":/translations/orvanti_en.qm")))
        qFatal("the English texts are missing");
    QCoreApplication::installTranslator(&english);
    TestListWindow test;
    return QTest::qExec(&test, argc, argv);
}
ORVANTI_TEST_ENTRY(test_listsui, runListsuiTests)

#include "tst_listwindow.moc"
