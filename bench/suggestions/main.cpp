// From a keystroke in the call window to the suggestion list shown: 20,000 persons in four
// vCard books, prefixes of 1-4 letters of real names, the last letter typed as a key press and
// the list painted. Compared in the same run with the same window answering from a fresh scan
// of the address books on every keystroke (the two alternate, so both see the same load).
#include "KVAddressManager.h"
#include "KVCallWindowController.h"
#include "KVMenuWindow.h"
#include "KVMenuWindowController.h"
#include "KVSuggestionIndex.h"
#include "ZNTTelephoneNumbering.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace {

constexpr int kPersons = 20000;
constexpr int kBooks = 4;
// Four lengths give at most 240 keystrokes for each way; names shorter than the wanted prefix are
// skipped.
constexpr int kKeystrokesPerLength = 60; // per prefix length 1..4, for each of the two ways
constexpr int kShownRows = 10; // rows a list shows at once: the records the "records" figure builds

const char *const kGiven[] = { "Anna", "Bernd", "Claudia", "Dieter", "Elke", "Frank", "Gisela", "Hans", "Ingrid",
    "Jürgen", "Karin", "Lukas", "Monika", "Norbert", "Olga", "Peter", "Renate", "Stefan", "Tanja", "Uwe", "Vera",
    "Wolfgang", "Yvonne", "Zoe", "Özlem", "Ömer", "Ursula", "Mehmet", "Sabine", "Thomas" };
const char *const kFamily[] = { "Müller", "Schmidt", "Schneider", "Fischer", "Weber", "Meyer", "Wagner", "Becker",
    "Schulz", "Hoffmann", "Schäfer", "Koch", "Bauer", "Richter", "Klein", "Wolf", "Schröder", "Neumann", "Schwarz",
    "Zimmermann", "Braun", "Krüger", "Hofmann", "Hartmann", "Lange", "Schmitt", "Werner", "Krause", "Meier", "Lehmann",
    "Öztürk", "Yılmaz", "Kaiser", "Fuchs", "Peters", "Lang", "Jung", "Möller", "Vogel", "Friedrich" };
const char *const kOrganisations[] = { "Acme", "Bergbau AG", "Consulting GmbH", "Druckerei Huber", "Elektro Maier",
    "Fahrschule", "Gärtnerei", "Hausverwaltung", "Ingenieurbüro", "Klinikum" };

// The array size is deduced from the argument, so the lists can grow without a separate count. The
// entries hold umlauts and must be read as UTF-8.
template <size_t N> QString pick(QRandomGenerator &rng, const char *const (&list)[N])
{
    return QString::fromUtf8(list[rng.bounded(int(N))]);
}

// Writes one card file per person and collects one of the person's two names. The prefixes are
// later cut from these names, so each of them is known to occur in the books.
void writeBooks(const QString &root, QRandomGenerator &rng, QStringList *names)
{
    // The folders must exist first, since opening a QFile for writing does not create them.
    for (int b = 0; b < kBooks; ++b)
        QDir().mkpath(root + QStringLiteral("/Book%1").arg(b));
    for (int p = 0; p < kPersons; ++p) {
        // Surnames get a suffix now and then so that longer prefixes narrow the list down.
        const QString given = pick(rng, kGiven);
        QString family = pick(rng, kFamily);
        // About one person in three gets a double surname such as Müller-Weber.
        if (rng.bounded(3) == 0)
            family += QStringLiteral("-") + pick(rng, kFamily);
        QByteArray card = "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:p" + QByteArray::number(p) + "\r\nN:" + family.toUtf8()
            + ";" + given.toUtf8() + ";;;\r\nFN:" + given.toUtf8() + " " + family.toUtf8() + "\r\n";
        if (rng.bounded(4) == 0)
            card += "ORG:" + pick(rng, kOrganisations).toUtf8() + "\r\n";
        // One to three numbers: the first is WORK, the second CELL, the third HOME. The value
        // 100000 + p * 3 + k is unique because k stays below 3: person 7 owns 100021 to 100023,
        // and the last person ends at 159999, still six digits.
        const int numbers = 1 + rng.bounded(3);
        for (int k = 0; k < numbers; ++k)
            card += "TEL;TYPE="
                + QByteArray(k == 0 ? "WORK"
                        : k == 1    ? "CELL"
                                    : "HOME")
                + ":089 " + QByteArray::number(100000 + p * 3 + k) + "\r\n";
        card += "END:VCARD\r\n";
        // The remainder spreads the persons evenly, 5,000 to a book; person 7 lands in
        // Book3/p7.vcf.
        QFile f(root + QStringLiteral("/Book%1/p%2.vcf").arg(p % kBooks).arg(p));
        if (!f.open(QIODevice::WriteOnly) || f.write(card) != card.size()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(f.fileName()));
            std::exit(1);
        }
        // Surname or given name with equal chance, so the prefixes exercise the search by both.
        names->append(rng.bounded(2) ? family : given);
    }
}

double percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    // Rounds to the nearest rank: 240 samples give index 120 for p 0.5 and 237 for p 0.99. An
    // empty vector yields 0 before size() - 1 could wrap around.
    return v.empty() ? 0 : v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

struct Sample {
    double wallMs, cpuMs;
};

double threadCpuMs()
{
    timespec ts {};
    // This clock counts only the calling thread, so work handed to another thread would show in
    // the wall time but not here.
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

void typeLetter(QLineEdit *field, const QString &letter)
{
    // The key code is 0 because a line edit inserts the text of the event, which lets letters such
    // as ö be typed without a matching key code. sendEvent delivers directly, so the handlers have
    // run when it returns and the events can live on the stack.
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, letter),
        release(QEvent::KeyRelease, 0, Qt::NoModifier, letter);
    QApplication::sendEvent(field, &press);
    QApplication::sendEvent(field, &release);
}

// Types the prefix letter by letter into an empty field, as a user does; measures the last
// letter from its key press until the list is shown and painted. The thread's processor time
// is measured beside the wall time: the machine is shared, and waiting for it is no cost of
// the list.
Sample keystroke(KVCallWindowController &window, const QString &prefix, int *rows)
{
    QLineEdit *field = window.searchField();
    // The list of the previous measurement is cancelled first, so each prefix starts from the same
    // state. The controller may still be null here, before a list was needed.
    if (window.menuWindowController())
        window.menuWindowController()->cancelSuggestions();
    field->clear();
    // Stops one short of the end: for "mül" it types "m" and "ü" and leaves "l" for the measured
    // part.
    for (int i = 0; i + 1 < prefix.size(); ++i)
        typeLetter(field, prefix.mid(i, 1));
    // Work queued by the earlier letters is finished here, so it is not charged to the last one.
    QCoreApplication::processEvents();
    QElapsedTimer timer;
    const double cpu = threadCpuMs();
    timer.start();
    typeLetter(field, prefix.right(1));
    // Fetched again after the letter, because typing it may have brought the controller into
    // being.
    KVMenuWindowController *list = window.menuWindowController();
    // repaint() paints at once, whereas update() would only queue the painting. This puts the
    // painting inside the measured span.
    if (list && list->isVisible())
        list->menuWindow()->repaint();
    // Whatever the letter left in the queue belongs to its cost and is processed before the clocks
    // are read.
    QCoreApplication::processEvents();
    const Sample sample { double(timer.nsecsElapsed()) / 1e6, threadCpuMs() - cpu };
    *rows = list && list->isVisible() ? list->suggestions().size() : 0;
    return sample;
}

} // namespace

int main(int argc, char **argv)
{
    // The platform is chosen when QApplication is constructed, so this has to come first. A value
    // already set is kept, which allows a run on a real display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir root;
    // Configuration is looked up in the temporary folder, so the user's own settings neither
    // influence the run nor get changed by it.
    qputenv("XDG_CONFIG_HOME", root.filePath(QStringLiteral("config")).toUtf8());
    QApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));

    // A fixed seed makes persons and prefixes the same in each run.
    QRandomGenerator rng(14);
    QStringList names;
    writeBooks(root.filePath(QStringLiteral("books")), rng, &names);
    ZNTTelephoneNumbering numbering;
    numbering.setTwoLetterCountryCode(QStringLiteral("DE"));
    numbering.setTelephoneAreaCode(QStringLiteral("89"));
    QElapsedTimer loading;
    loading.start();
    // The books are complete on disk by now, and the timer around this constructor gives the load
    // time that is printed.
    KVAddressManager addressManager(root.filePath(QStringLiteral("books")), &numbering);
    const double loadMs = double(loading.elapsed());

    // Nothing is dialled here: the windows have no session.
    KVCallWindowController indexed(nullptr, &addressManager, nullptr);
    KVCallWindowController scanning(nullptr, &addressManager, nullptr);
    // This is the only difference between the two windows; they share the address manager and thus
    // the same data.
    scanning.setUseIndex(false);
    for (KVCallWindowController *w : { &indexed, &scanning })
        w->showWindow();
    QElapsedTimer building;
    building.start();
    int rows = 0;
    // Done ahead of the loop so that the build does not distort the first sample. The printed
    // build time includes this one keystroke, and its row count is not used.
    keystroke(indexed, QStringLiteral("q"), &rows); // the index is built on first use
    const double buildMs = double(building.elapsed());

    // A separate index, prepared before the loop, measures the lookup and the records without
    // window or painting.
    KVSuggestionIndex recordsOnly(&addressManager);
    recordsOnly.prepare();
    std::vector<double> fast, slow, fastCpu, slowCpu, fastShort, slowShort, records;
    qint64 totalRows = 0;
    for (int length = 1; length <= 4; ++length)
        for (int i = 0; i < kKeystrokesPerLength; ++i) {
            const QString name = names.at(rng.bounded(names.size()));
            // Typed in lower case while the names start with a capital, so finding them relies on
            // a search that ignores case.
            const QString prefix = name.left(length).toLower();
            // "Uwe" or "Zoe" cannot give four letters. Such a draw is skipped and not replaced, so
            // a length may end with fewer than 60 samples.
            if (prefix.size() < length)
                continue;
            int fastCount = 0, slowCount = 0;
            const Sample f = keystroke(indexed, prefix, &fastCount);
            const Sample s = keystroke(scanning, prefix, &slowCount);
            // Timings are comparable only if both ways answer alike. The prefix comes from an
            // existing name, so an empty list also ends the run. Row counts are compared, not the
            // rows themselves.
            if (fastCount != slowCount || fastCount == 0) {
                std::fprintf(stderr, "answers for %s: %d and %d rows\n", qPrintable(prefix), fastCount, slowCount);
                return 1;
            }
            const double before = threadCpuMs();
            // The lookup is part of this figure, followed by fetching at most the first ten rows;
            // at() is called for its cost and the result is dropped.
            const KVSuggestionList matches = recordsOnly.suggestionsForText(prefix);
            for (int row = 0; row < std::min(matches.size(), kShownRows); ++row)
                matches.at(row);
            records.push_back(threadCpuMs() - before);
            fast.push_back(f.wallMs);
            slow.push_back(s.wallMs);
            fastCpu.push_back(f.cpuMs);
            slowCpu.push_back(s.cpuMs);
            totalRows += fastCount;
            // Single letters are also kept apart, because the shortest prefix narrows the list
            // down least.
            if (length == 1) {
                fastShort.push_back(f.wallMs);
                slowShort.push_back(s.wallMs);
            }
        }

    const double p50 = percentile(fast, 0.5), p99 = percentile(fast, 0.99);
    const double linearP50 = percentile(slow, 0.5), linearP99 = percentile(slow, 0.99);
    std::printf(
        "persons %d in %d books, loaded in %.0f ms, index built in %.0f ms\n", kPersons, kBooks, loadMs, buildMs);
    std::printf("keystrokes %zu per way, %.0f rows on average\n", fast.size(), double(totalRows) / double(fast.size()));
    std::printf(
        "index  wall: p50 %.2f ms  p99 %.2f ms  (1 letter: p50 %.2f, p99 %.2f)  cpu: p50 %.2f ms  p99 %.2f ms\n", p50,
        p99, percentile(fastShort, 0.5), percentile(fastShort, 0.99), percentile(fastCpu, 0.5),
        percentile(fastCpu, 0.99));
    std::printf(
        "linear wall: p50 %.2f ms  p99 %.2f ms  (1 letter: p50 %.2f, p99 %.2f)  cpu: p50 %.2f ms  p99 %.2f ms\n",
        linearP50, linearP99, percentile(slowShort, 0.5), percentile(slowShort, 0.99), percentile(slowCpu, 0.5),
        percentile(slowCpu, 0.99));
    std::printf("records of the rows shown (index, cpu): p50 %.2f ms  p99 %.2f ms\n", percentile(records, 0.5),
        percentile(records, 0.99));
    // The leading figure is the p99 of the indexed window, while the ratio compares the two
    // medians: 2 ms against 40 ms prints 0.050.
    std::printf("BENCH suggestions %.2f ms ratio=%.3f vs=linear-scan p50=%.2f linear_p50=%.2f linear_p99=%.2f "
                "cpu_p50=%.2f cpu_p99=%.2f persons=%d\n",
        p99, linearP50 > 0 ? p50 / linearP50 : 0.0, p50, linearP50, linearP99, percentile(fastCpu, 0.5),
        percentile(fastCpu, 0.99), kPersons);
    return 0;
}
