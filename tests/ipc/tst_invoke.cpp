/*
 * Tests calling a QObject's methods by name with a list of QVariant arguments. Target offers
 * methods whose results or stored values show which one ran and what it received. The two data
 * tables feed callsAndResults, which compares results, and refusals, which compares the kind of
 * RemoteError thrown. The remaining tests cover object pointers, calls without a result, and the
 * queries that ask about an object without calling it.
 */
#include "Invoke.h"
#include "TestCase.h"

#include <QDateTime>
#include <QPointer>
#include <QtTest>

using ipc::RemoteError;

// A delegate with the shapes the protocol code uses: overloads by count, object arguments
// and results, narrow integer parameters, QVariant pass-through.
class Target : public QObject {
    Q_OBJECT
public:
    QVariantList seen;
    // Starts as a non-null value that points to no object, so that a delegate set to null differs
    // from one never set. It may be compared but not dereferenced.
    QObject *lastDelegate = reinterpret_cast<QObject *>(1);

    Q_INVOKABLE bool ping() { return true; }
    // The prefix "1:" or "2:" in the result tells which overload was chosen.
    Q_INVOKABLE QString placeCall(const QString &number) { return QStringLiteral("1:") + number; }
    Q_INVOKABLE QString placeCall(const QString &number, qint64 phoneId)
    {
        return QStringLiteral("2:%1:%2").arg(number).arg(phoneId);
    }
    Q_INVOKABLE int narrow(int v) { return v; }
    Q_INVOKABLE void store(const QVariant &v, const QDateTime &when, const QByteArray &bytes)
    {
        seen = { v, when, bytes };
    }
    Q_INVOKABLE void setDelegate(QObject *delegate) { lastDelegate = delegate; }
    Q_INVOKABLE void setTarget(Target *other) { lastDelegate = other; }
    Q_INVOKABLE QObject *self() { return this; }
    Q_INVOKABLE QVariant echo(const QVariant &v) { return v; }
    Q_INVOKABLE QVariantMap merge(const QVariantMap &a, const QVariantList &b)
    {
        QVariantMap m = a;
        m.insert(QStringLiteral("n"), b.size());
        return m;
    }

public Q_SLOTS:
    // Has no Q_INVOKABLE, so it shows that being a public slot is enough to be callable.
    void slotNoResult() { seen = { QStringLiteral("slot") }; }

private Q_SLOTS:
    // The meta-object lists private slots as well, so a lookup by name alone would find this one;
    // the call has to check the access level.
    void hidden() { }
};

class TestInvoke : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void callsAndResults_data();
    void callsAndResults();
    void refusals_data();
    void refusals();
    void objectArguments();
    void oneWayAndQueries();
};

void TestInvoke::callsAndResults_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QVariantList>("args");
    QTest::addColumn<QVariant>("expected");

    QTest::newRow("no args") << QByteArray("ping") << QVariantList() << QVariant(true);
    QTest::newRow("overload 1") << QByteArray("placeCall") << QVariantList { QStringLiteral("+49") }
                                << QVariant(QStringLiteral("1:+49"));
    // The int 7 has to be widened to qint64 for the two-argument overload, giving "2:+49:7".
    QTest::newRow("overload 2, int converted")
        << QByteArray("placeCall") << QVariantList { QStringLiteral("+49"), 7 } << QVariant(QStringLiteral("2:+49:7"));
    QTest::newRow("qint64 into int") << QByteArray("narrow") << QVariantList { qint64(-5) } << QVariant(-5);
    // A null value becomes an empty string, so nothing follows the prefix.
    QTest::newRow("null into QString") << QByteArray("placeCall") << QVariantList { QVariant() }
                                       << QVariant(QStringLiteral("1:"));
    // The outer list is the argument list and the inner one its single argument, which must arrive
    // whole and not be spread over parameters.
    QTest::newRow("variant pass-through")
        << QByteArray("echo") << QVariantList { QVariantList { 1, QStringLiteral("a") } }
        << QVariant(QVariantList { 1, QStringLiteral("a") });
    // The second argument has two elements, so merge adds n = 2 to the map that holds k.
    QTest::newRow("containers") << QByteArray("merge")
                                << QVariantList { QVariantMap { { QStringLiteral("k"), true } }, QVariantList { 1, 2 } }
                                << QVariant(QVariantMap { { QStringLiteral("k"), true }, { QStringLiteral("n"), 2 } });
    // A method without a result yields an invalid QVariant.
    QTest::newRow("void slot") << QByteArray("slotNoResult") << QVariantList() << QVariant();
}

void TestInvoke::callsAndResults()
{
    QFETCH(QByteArray, method);
    QFETCH(QVariantList, args);
    QFETCH(QVariant, expected);
    Target t;
    QCOMPARE(ipc::call(&t, method.constData(), args), expected);
}

void TestInvoke::refusals_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QVariantList>("args");
    QTest::addColumn<int>("kind");

    const int unknown = int(RemoteError::Kind::UnknownMethod);
    const int bad = int(RemoteError::Kind::BadArguments);
    QTest::newRow("no such method") << QByteArray("nothing") << QVariantList() << unknown;
    // deleteLater is a public slot that every QObject inherits, yet it must be reported as
    // unknown, just like a name that does not exist.
    QTest::newRow("QObject's own slot") << QByteArray("deleteLater") << QVariantList() << unknown;
    QTest::newRow("private slot") << QByteArray("hidden") << QVariantList() << unknown;
    // The name exists and only the count is wrong, so the kind is BadArguments and not
    // UnknownMethod.
    QTest::newRow("wrong count") << QByteArray("ping") << QVariantList { 1 } << bad;
    QTest::newRow("text into int") << QByteArray("narrow") << QVariantList { QStringLiteral("x") } << bad;
    // 1 << 40 is 1099511627776, far above the int maximum of 2147483647. Plain truncation would
    // pass 0 to the method, so the range has to be checked.
    QTest::newRow("int overflow") << QByteArray("narrow") << QVariantList { qint64(1) << 40 } << bad;
    QTest::newRow("string as object") << QByteArray("setDelegate") << QVariantList { QStringLiteral("x") } << bad;
}

void TestInvoke::refusals()
{
    QFETCH(QByteArray, method);
    QFETCH(QVariantList, args);
    QFETCH(int, kind);
    Target t;
    QPointer<Target> alive(&t);
    try {
        ipc::call(&t, method.constData(), args);
        QFAIL("no exception");
    } catch (const RemoteError &e) {
        QCOMPARE(int(e.kind()), kind);
    }
    // deleteLater only posts an event. Delivering such events here brings out a deletion that was
    // queued in spite of the exception, and the guarded pointer would show it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(alive);
}

void TestInvoke::objectArguments()
{
    Target t, other;
    QObject plain;
    ipc::call(&t, "setDelegate", { QVariant::fromValue<QObject *>(&plain) });
    QCOMPARE(t.lastDelegate, &plain);
    // The previous call left &plain in place, so null here proves that the call was made with a
    // null pointer.
    ipc::call(&t, "setDelegate", { QVariant() });
    QCOMPARE(t.lastDelegate, nullptr);

    // A typed parameter takes only objects of that class.
    ipc::call(&t, "setTarget", { QVariant::fromValue<QObject *>(&other) });
    QCOMPARE(t.lastDelegate, &other);
    // plain is a QObject but no Target, so it must be refused instead of being cast.
    QVERIFY_EXCEPTION_THROWN(ipc::call(&t, "setTarget", { QVariant::fromValue<QObject *>(&plain) }), RemoteError);

    const QVariant self = ipc::call(&t, "self");
    // The result carries the general QObject pointer type, although the object is a Target.
    QCOMPARE(self.userType(), int(QMetaType::QObjectStar));
    QCOMPARE(self.value<QObject *>(), &t);

    const QDateTime when = QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC);
    // The length is given because the first byte is zero; without it the array would end up empty.
    // The time has 123 milliseconds, so a loss of precision would show.
    ipc::call(&t, "store", { 5, when, QByteArray("\0\1", 2) });
    QCOMPARE(t.seen, (QVariantList { 5, when, QByteArray("\0\1", 2) }));
}

void TestInvoke::oneWayAndQueries()
{
    Target t;
    ipc::callOneWay(&t, "slotNoResult");
    // Checked without running the event loop, so the one-way call on a local object must have run
    // before it returned.
    QCOMPARE(t.seen, QVariantList { QStringLiteral("slot") });
    // Even with no result to wait for, an unknown method is reported to the caller.
    QVERIFY_EXCEPTION_THROWN(ipc::callOneWay(&t, "nothing"), RemoteError);

    // The queries follow the same rules as the calls: public slots count, while private ones and
    // those of QObject do not.
    QVERIFY(ipc::respondsTo(&t, "placeCall"));
    QVERIFY(ipc::respondsTo(&t, "slotNoResult"));
    QVERIFY(!ipc::respondsTo(&t, "deleteLater"));
    QVERIFY(!ipc::respondsTo(&t, "hidden"));
    QVERIFY(!ipc::respondsTo(nullptr, "ping"));

    QVERIFY(ipc::isValid(&t));
    QVERIFY(!ipc::isValid(nullptr));
    // An object living in this process has no connection behind it, so its key is empty.
    QVERIFY(ipc::connectionKey(&t).isEmpty());
    try {
        ipc::call(nullptr, "ping");
        QFAIL("no exception");
    } catch (const RemoteError &e) {
        // A null target is reported as a dead connection and not as an unknown method, though ping
        // exists on Target.
        QCOMPARE(e.kind(), RemoteError::Kind::DeadConnection);
    }
}

ORVANTI_TEST_GUILESS_MAIN(test_ipc_invoke, TestInvoke)
#include "tst_invoke.moc"
