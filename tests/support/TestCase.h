#pragma once
// The tests of one folder share one executable; its first argument names the test to run
// ("calls_ui_tests test_panels -functions"). Each test file registers its entry point under
// the name CTest knows it by, in place of QTest's own main().

#include <QStringList>
#include <QtTest>

namespace orvanti::test {

using Entry = int (*)(int argc, char **argv);

struct Registration {
    Registration(const char *name, Entry entry);
};

// The running test's name: a test that starts its own executable again as a peer puts it
// first among the arguments.
QString caseName();
QStringList selfArguments(const QStringList &arguments = {});

} // namespace orvanti::test

#define ORVANTI_TEST_ENTRY(name, entry)                                                                                \
    static const orvanti::test::Registration orvantiTestRegistration_##name(#name, entry);

// As QTEST_MAIN: a QApplication where the test links Qt Widgets.
#define ORVANTI_TEST_MAIN(name, TestObject)                                                                            \
    static int orvantiTestMain_##name(int argc, char *argv[]) { QTEST_MAIN_IMPL(TestObject) } ORVANTI_TEST_ENTRY(      \
        name, orvantiTestMain_##name)

// As QTEST_GUILESS_MAIN.
#define ORVANTI_TEST_GUILESS_MAIN(name, TestObject)                                                                    \
    static int orvantiTestMain_##name(int argc, char *argv[])                                                          \
    {                                                                                                                  \
        QT_PREPEND_NAMESPACE(QTest::Internal::callInitMain)<TestObject>();                                             \
        QCoreApplication app(argc, argv);                                                                              \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                                       \
        TestObject tc;                                                                                                 \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                     \
        return QTest::qExec(&tc, argc, argv);                                                                          \
    }                                                                                                                  \
    ORVANTI_TEST_ENTRY(name, orvantiTestMain_##name)
