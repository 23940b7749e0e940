// Directory lookups against saved result pages served by a small HTTP server on loopback.
#include "Settings.h"
#include "TestCase.h"
#include "ZNTCallerLookup.h"
#include "ZNTPhoneNumberLookup.h"
#include "ZNTPropertyList.h"
#include "ZNTTelephoneNumbering.h"

#include <QLocale>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QThread>
#include <QtTest>

// Answers GET requests from a table of path -> body; anything else is a 404.
class PageServer : public QObject {
    Q_OBJECT
public:
    // The server lives in the test's own thread and answers only while that thread handles events,
    // so a blocking lookup called from a test has to keep events running while it waits.
    PageServer()
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal may stand for several waiting connections, so the queue is
            // emptied each time.
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
            }
        });
        // Port 0 lets the system choose a free port; base() reads the chosen one, so it is of use
        // only after this call.
        m_server.listen(QHostAddress::LocalHost, 0);
    }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }
    // Keyed by the path as it stands in the request line, query included, such as
    // "/b?sub=222&nat=030222".
    QHash<QByteArray, QByteArray> pages;
    // Paths in the order they arrived, including those answered with 404. Tests compare this list
    // to see which directories were asked and whether a cache saved a request.
    QList<QByteArray> requests;

private:
    // Collects input per connection until the blank line that ends the header, since a request may
    // arrive in several pieces, and then answers once.
    void serve(QTcpSocket *socket)
    {
        QByteArray &buffer = m_buffers[socket];
        buffer += socket->readAll();
        if (!buffer.contains("\r\n\r\n"))
            return;
        // The second word of the request line: "GET /a/030/123456 HTTP/1.1" gives "/a/030/123456".
        const QByteArray path = buffer.split(' ').value(1);
        // Ends the life of what the reference buffer points to, so buffer must not be used below;
        // path is a value of its own and stays valid.
        m_buffers.remove(socket);
        requests.append(path);
        const bool found = pages.contains(path);
        const QByteArray body = found ? pages.value(path) : QByteArray("not here");
        socket->write((found ? "HTTP/1.1 200 OK\r\n" : "HTTP/1.1 404 Not Found\r\n") + QByteArray("Content-Length: ")
            + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        // Closes only after the pending bytes are written, so the body still arrives in full.
        socket->disconnectFromHost();
    }
    QTcpServer m_server;
    QHash<QTcpSocket *, QByteArray> m_buffers;
};

// Receives the results of queued lookups. The lookup may work in another thread, so the list is
// guarded by a mutex and the thread of the call is recorded.
class DirectoryDelegate : public QObject {
    Q_OBJECT
public:
    // Q_INVOKABLE makes the method callable by name through the meta-object, so a delegate needs
    // no common base class.
    Q_INVOKABLE void numberLookupFoundResult(const QVariantMap &result, void *)
    {
        QMutexLocker lock(&mutex);
        results.append(result);
        // Describes the latest call only; true means that it did not arrive in the application's
        // main thread.
        workerThread = QThread::currentThread() != QCoreApplication::instance()->thread();
    }
    int count()
    {
        QMutexLocker lock(&mutex);
        return results.size();
    }
    QMutex mutex;
    QList<QVariantMap> results;
    bool workerThread = false;
};

namespace {

// Builds one pattern set. An empty argument leaves its key out altogether, so the set has no
// pattern for that field instead of an empty one that would match anywhere.
QVariantMap patternSet(const QString &name, const QString &street = QString(), const QString &postal = QString(),
    const QString &city = QString(), const QString &number = QString())
{
    QVariantMap set { { "NamePattern", name } };
    if (!street.isEmpty())
        set.insert("StreetPattern", street);
    if (!postal.isEmpty())
        set.insert("PostalCodePattern", postal);
    if (!city.isEmpty())
        set.insert("CityPattern", city);
    if (!number.isEmpty())
        set.insert("FoundNumberPattern", number);
    return set;
}

QVariantMap directory(const QString &url, uint encoding, const QVariantList &sets)
{
    return { { "URLString", url }, { "PageEncoding", encoding }, { "LookupPattern", sets } };
}

// Mixes named and numeric entities, quoted and unquoted attributes, so the expected "Müller &
// Söhne" and "München" appear only if the entities are decoded after matching.
const QByteArray kPageA = "<html><div class=\"entry\"><b>M&uuml;ller &amp; S&ouml;hne</b>"
                          "<span class=street>Hauptstr. 1</span><span class=zip>80331</span>"
                          "<span class=city>M&#252;nchen</span><span class=tel>(089) 12 34 56</span></div></html>";

} // namespace

class TestDirectory : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        qputenv("XDG_CONFIG_HOME", m_temp.path().toUtf8());
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        m_resources = m_temp.path() + "/resources";
        QVERIFY(QDir().mkpath(m_resources));
        // The lookup reads its lists from one folder. The built-in ones are copied there so that
        // the test's own reverse lookup list can be put beside them.
        for (const char *name : { "ZNTTelephoneNumbering", "ZNTPhoneNumberLookup" })
            QVERIFY(QFile::copy(QStringLiteral(":/numbering/%1.plist").arg(QLatin1String(name)),
                QStringLiteral("%1/%2.plist").arg(m_resources, QLatin1String(name))));

        const QString base = m_server.base();
        // Page keys are what the URL templates below produce: "/a/0$AREACODE$/$SUBSCRIBER$" for
        // area 30 and subscriber 123456 gives "/a/030/123456".
        m_server.pages.insert("/a/030/123456", kPageA);
        // Byte 0x80 is the euro sign in Windows-1252 but a control character in Latin-1, so it
        // tells the two encodings apart. The literal is split after \xdf because the following "e"
        // would be read as another hex digit.
        QByteArray cp1252 = "<td>Gr\xfc\xdf Gott \x80 GmbH</td><td>Stra\xdf"
                            "e 2</td>";
        m_server.pages.insert("/b?sub=222&nat=030222", cp1252);
        // Answers with 200 but matches no name pattern, unlike a path missing from the table,
        // which gives a 404.
        m_server.pages.insert("/a/030/333", "<html>nobody here</html>");
        // Three MiB with one name at the very start and one at the very end. Both replacements
        // keep the size: 20 bytes for 20, then 18 for 18, which leaves two "x" behind the late
        // name.
        QByteArray big(3 * 1024 * 1024, 'x');
        big.replace(0, 20, "<b>Early Name</b>   ");
        big.replace(big.size() - 20, 18, "<b>Late Name</b>  ");
        m_server.pages.insert("/big/0304444", big);
        m_server.pages.insert("/big/0305555", QByteArray(3 * 1024 * 1024 - 100, 'y') + "<b>Late Name</b>");

        // The directories are asked in this order until one gives a name, which is why the tests
        // below expect one, two or three requests.
        const QVariantList germany {
            // First set's name pattern fails (and one does not compile); the second supplies everything.
            directory(base + "/a/0$AREACODE$/$SUBSCRIBER$", 5,
                { patternSet("<i>([^<]+)</i>", "class=street>([^<]+)<"), patternSet("<b>([^<]+", "street>([^<]+)<"),
                    patternSet("<b>([^<]+)</b>", "class=street>([^<]+)<", "class=zip>([0-9]{5})", "class=city>([^<]+)<",
                        "class=tel>([^<]+)<") }),
            // No $AREACODE$ in the template; a Windows-1252 page.
            directory(base + "/b?sub=$SUBSCRIBER$&nat=$NATIONALNUMBER$", 12,
                { patternSet("<td>([^<]+)</td>", "</td><td>([^<]+)</td>") }),
            directory(base + "/big/$NATIONALNUMBER$", 4, { patternSet("<b>([^<]+)</b>") }),
        };
        // The outer key is the country code, so these directories serve +49 numbers only;
        // queuedLookupReachesDelegate() asks for a +33 number to get none.
        QVERIFY(ZNTPropertyList::writeFile(QVariantMap { { "49", germany } }, ZNTPropertyList::Format::Xml,
            m_resources + "/ZNTPhoneNumberReverseLookup.plist"));
        // Set on the class and not on one object, so it has to happen before init() creates the
        // first numbering.
        ZNTTelephoneNumbering::setResourceFolder(m_resources);
    }
    void cleanupTestCase() { ZNTTelephoneNumbering::setResourceFolder(QString()); }

    void init()
    {
        // suppressed() stores this setting, which would otherwise silence the directories in the
        // tests that run after it.
        Settings(QStringLiteral("client")).remove(ZNTPhoneNumberLookupSuppressDirectoryLookupKey);
        m_server.requests.clear();
        // The old lookup goes before the numbering it uses. The new one starts with an empty
        // cache, so the request counts of each test begin at zero.
        m_lookup.reset();
        m_numbering = std::make_unique<ZNTTelephoneNumbering>();
        m_numbering->setTwoLetterCountryCode("DE");
        m_numbering->setTelephoneAreaCode("89");
        m_lookup = std::make_unique<ZNTCallerLookup>(m_numbering.get());
    }

    // The first set's street pattern would match, but without a name the set doesn't count. The
    // second set lacks a closing parenthesis and is passed over, so the third supplies the fields.
    void secondPatternSetMatches()
    {
        const QVariantMap r = m_lookup->directoryLookupNumber("+49 30 123456");
        QCOMPARE(m_server.requests, QList<QByteArray> { "/a/030/123456" });
        QCOMPARE(r.value(ZNTPhoneNumberLookupIsDirectoryLookupKey).toBool(), true);
        QCOMPARE(r.value(ZNTPhoneNumberLookupNameKey).toString(), QString::fromUtf8("Müller & Söhne"));
        QCOMPARE(r.value(ZNTPhoneNumberLookupStreetKey).toString(), QStringLiteral("Hauptstr. 1"));
        QCOMPARE(r.value(ZNTPhoneNumberLookupPostalCodeKey).toString(), QStringLiteral("80331"));
        QCOMPARE(r.value(ZNTPhoneNumberLookupCityKey).toString(), QString::fromUtf8("München"));
        QCOMPARE(r.value(ZNTPhoneNumberLookupFoundNumberKey).toString(), QStringLiteral("(089) 12 34 56"));
        // Comes from the numbering, not from the page: area 30 is Berlin, although the page names
        // München as the city.
        QCOMPARE(r.value(ZNTTelephoneNumberingAreaKey).toString(), QStringLiteral("Berlin"));
        QCOMPARE(r.value(ZNTPhoneNumberLookupDateKey).toDateTime().isValid(), true);
        // Cached for a day: no second request.
        QCOMPARE(m_lookup->directoryLookupNumber("030 123456").value(ZNTPhoneNumberLookupNameKey),
            r.value(ZNTPhoneNumberLookupNameKey));
        QCOMPARE(m_server.requests.size(), 1);
    }

    void windows1252AndTemplateWithoutAreaCode()
    {
        const QVariantMap r = m_lookup->directoryLookupNumber("030222");
        // The first directory answers 404 and is skipped.
        QCOMPARE(m_server.requests, (QList<QByteArray> { "/a/030/222", "/b?sub=222&nat=030222" }));
        QCOMPARE(r.value(ZNTPhoneNumberLookupNameKey).toString(), QString::fromUtf8("Grüß Gott € GmbH"));
        QCOMPARE(r.value(ZNTPhoneNumberLookupStreetKey).toString(), QString::fromUtf8("Straße 2"));
        // The matching set has no city pattern, so the key is missing from the result and not
        // present with an empty value.
        QVERIFY(!r.contains(ZNTPhoneNumberLookupCityKey));
    }

    void nothingFoundIsCachedNegative()
    {
        const QVariantMap r = m_lookup->directoryLookupNumber("030 333");
        // A miss returns just the parts of the number as the numbering splits it, without keys of
        // a directory result.
        QCOMPARE(r, m_numbering->decomposeNumber("030 333"));
        QCOMPARE(m_server.requests.size(), 3); // every directory asked
        // The miss itself is stored. The next lookup writes the number differently, finds that
        // entry and sends no request.
        QCOMPARE(m_lookup->directoryLookupCache().size(), 1);
        m_lookup->directoryLookupNumber("+4930333");
        QCOMPARE(m_server.requests.size(), 3);
    }

    void oversizedPageIsCut()
    {
        QCOMPARE(m_lookup->directoryLookupNumber("030 4444").value(ZNTPhoneNumberLookupNameKey).toString(),
            QStringLiteral("Early Name"));
        // Only the first part of a page is read: a name far down is not reached.
        QVERIFY(!m_lookup->directoryLookupNumber("030 5555").contains(ZNTPhoneNumberLookupNameKey));
    }

    void suppressed_data()
    {
        QTest::addColumn<uint>("type");
        // The lookup of these tests has no address book or company directory set, so with the web
        // directories suppressed the combined type has no source left either.
        QTest::newRow("directories") << uint(ZNTCallerLookup::DirectoryLookup);
        QTest::newRow("combined") << uint(ZNTCallerLookup::CombinedLookup);
    }
    void suppressed()
    {
        QFETCH(uint, type);
        Settings settings(QStringLiteral("client"));
        settings.setValue(ZNTPhoneNumberLookupSuppressDirectoryLookupKey, true);
        settings.sync();
        DirectoryDelegate delegate;
        // Only queues the lookup; the result comes later, so the test waits for the delegate. Even
        // a suppressed lookup must deliver, or the caller would wait for ever.
        QVERIFY(m_lookup->startLookupForNumber("030 123456", &delegate, nullptr, type));
        QTRY_COMPARE(delegate.count(), 1);
        QCOMPARE(delegate.results.first(), m_numbering->decomposeNumber("030 123456"));
        QVERIFY(m_server.requests.isEmpty());
    }

    void queuedLookupReachesDelegate()
    {
        DirectoryDelegate delegate;
        QVERIFY(m_lookup->startLookupForNumber("+49 30 123456", &delegate, nullptr));
        QTRY_COMPARE(delegate.count(), 1);
        QVERIFY(!delegate.workerThread); // delivered in the delegate's own thread
        QCOMPARE(delegate.results.first().value(ZNTPhoneNumberLookupNameKey).toString(),
            QString::fromUtf8("Müller & Söhne"));
        // A country without directories: a negative result, still delivered.
        QVERIFY(m_lookup->startLookupForNumber("+33 1 23 45 67 89", &delegate, nullptr));
        QTRY_COMPARE(delegate.count(), 2);
        QVERIFY(!delegate.results.last().contains(ZNTPhoneNumberLookupIsDirectoryLookupKey));
    }

    void fetchRefusesOtherSchemes()
    {
        // The file exists and can be read, so an empty answer shows that its scheme was refused.
        QVERIFY(ZNTPhoneNumberLookup::fetchPage(QUrl::fromLocalFile(m_resources + "/ZNTPhoneNumberLookup.plist"))
                    .isEmpty());
        // The server sends the body "not here" with its 404; that text must not be taken for a
        // page.
        QVERIFY(ZNTPhoneNumberLookup::fetchPage(QUrl(m_server.base() + "/nowhere")).isEmpty());
        QCOMPARE(
            ZNTPhoneNumberLookup::decodePage("caf\xc3\xa9", ZNTPhoneNumberLookup::UTF8), QString::fromUtf8("café"));
        QCOMPARE(
            ZNTPhoneNumberLookup::decodePage("caf\xe9", ZNTPhoneNumberLookup::ISOLatin1), QString::fromUtf8("café"));
    }

private:
    QTemporaryDir m_temp;
    QString m_resources;
    PageServer m_server;
    std::unique_ptr<ZNTTelephoneNumbering> m_numbering;
    std::unique_ptr<ZNTCallerLookup> m_lookup; // declared after the numbering: goes first
};

ORVANTI_TEST_GUILESS_MAIN(test_directory, TestDirectory)
#include "tst_directory.moc"
