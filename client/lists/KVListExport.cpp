/*
 * Writes the rows of a list, as its table model filters them, to a comma-separated file on a
 * worker thread. start() collects everything the worker needs on the calling thread: titles,
 * translated texts, the filter condition, and either the rows themselves or the path of the store
 * file. The worker formats each entry, gathers text in a chunk and flushes it to a QSaveFile, so
 * the target is replaced only by a successful commit. Progress and the result return to the
 * object's thread as queued calls, where done() disposes of the thread and emits finished. One
 * export runs at a time per object.
 */
#include "KVListExport.h"

#include "KVListStore.h"
#include "KVListTableModel.h"
#include "RYPVocabulary.h"
#include "SOASLLogger.h"

#include <QSaveFile>
#include <QThread>

#include <limits>

namespace {

// Written and flushed to the file in pieces of about this many bytes.
constexpr int WriteChunkBytes = 256 * 1024;

// Accepts a "+" followed by one or more ASCII digits, with no check of the length. isDigit() alone
// would also accept digits of other scripts, hence the bound at 0x7f.
bool isE164(const QString &number)
{
    if (number.size() < 2 || number.at(0) != QLatin1Char('+'))
        return false;
    for (int i = 1; i < number.size(); ++i) {
        if (!number.at(i).isDigit() || number.at(i).unicode() > 0x7f)
            return false;
    }
    return true;
}

// A number keeps its "+" in a spreadsheet only as text: ="+4930123" is read as that text.
QString numberField(const QString &number) { return isE164(number) ? QStringLiteral("=\"%1\"").arg(number) : number; }

// A text a spreadsheet would run as a formula is written as text (caller names come from
// the phone system and address books).
QString textField(const QString &text)
{
    // Only the first character decides: "-Anna" becomes "'-Anna", while "Anna-Maria" stays as it
    // is.
    if (!text.isEmpty()) {
        switch (text.at(0).unicode()) {
        case '=':
        case '+':
        case '-':
        case '@':
        case '\t':
        case '\r':
            return QLatin1Char('\'') + text;
        default:
            break;
        }
    }
    return text;
}

// Appends `n` with at least `width` digits.
void appendNumber(QString *out, qint64 n, int width = 1)
{
    // Filled from the end towards the front, which leaves the digits in reading order. The 24
    // places hold any 64-bit value, and `width` must not exceed them. The do loop writes one digit
    // even for 0, and the padding turns 7 with width 2 into "07"; a minus sign is not counted in
    // the width.
    char digits[24];
    int i = sizeof digits;
    const bool negative = n < 0;
    quint64 v = negative ? quint64(-n) : quint64(n);
    do {
        digits[--i] = char('0' + v % 10);
        v /= 10;
    } while (v);
    while (int(sizeof digits) - i < width)
        digits[--i] = '0';
    if (negative)
        *out += QLatin1Char('-');
    *out += QLatin1String(digits + i, int(sizeof digits) - i);
}

// Hours are not wrapped into days: 3725 gives "1:02:05" and 90000 gives "25:00:00".
QString durationField(qint64 seconds)
{
    QString out;
    appendNumber(&out, seconds / 3600);
    out += QLatin1Char(':');
    appendNumber(&out, seconds / 60 % 60, 2);
    out += QLatin1Char(':');
    appendNumber(&out, seconds % 60, 2);
    return out;
}

// Local times with their offset, so that a reader sees the time as the user did and can still
// compare across summer time (Qt writes no offset for local times). Asking the system for the
// local time of every entry costs more than the rest of a row (it looks at the zone file each
// time); offsets change only at transitions, which fall on whole quarter hours, so one answer
// serves a quarter hour.
class LocalTimes {
public:
    QString field(const QDateTime &t)
    {
        if (!t.isValid())
            return QString();
        const qint64 ms = t.toMSecsSinceEpoch();
        // Rounds down before 1970 too. Plain division would put -1 ms into quarter 0 together with
        // the first quarter after the epoch; here it gives (-1 - 900000 + 1) / 900000 = -1.
        const qint64 quarter = ms >= 0 ? ms / QuarterMs : (ms - QuarterMs + 1) / QuarterMs;
        if (quarter != m_quarter) {
            m_quarter = quarter;
            m_offset = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toLocalTime().offsetFromUtc();
        }
        // The offset is added first and the sum read as UTC, so the date and time parts are local
        // without another zone look-up. 10:00:00 UTC with an offset of 7200 is written as
        // 12:00:00+02:00.
        const QDateTime local = QDateTime::fromMSecsSinceEpoch(ms + m_offset * 1000LL, Qt::UTC);
        int y = 0, mo = 0, d = 0;
        local.date().getDate(&y, &mo, &d);
        const QTime time = local.time();
        QString out;
        out.reserve(25);
        appendNumber(&out, y, 4);
        out += QLatin1Char('-');
        appendNumber(&out, mo, 2);
        out += QLatin1Char('-');
        appendNumber(&out, d, 2);
        out += QLatin1Char('T');
        appendNumber(&out, time.hour(), 2);
        out += QLatin1Char(':');
        appendNumber(&out, time.minute(), 2);
        out += QLatin1Char(':');
        appendNumber(&out, time.second(), 2);
        out += m_offset < 0 ? QLatin1Char('-') : QLatin1Char('+');
        // The sign is already written, so the absolute value is split: -12600 seconds are 210
        // minutes and give "-03:30".
        const int minutes = qAbs(m_offset) / 60;
        appendNumber(&out, minutes / 60, 2);
        out += QLatin1Char(':');
        appendNumber(&out, minutes % 60, 2);
        return out;
    }

private:
    static constexpr qint64 QuarterMs = 15 * 60 * 1000;
    // A value no real time reaches, so the first valid time fetches its offset.
    qint64 m_quarter = std::numeric_limits<qint64>::min();
    int m_offset = 0;
};

// The order of the values must match header(), including the call type in second place; a change
// to the model's columns needs the same change here.
QStringList fields(const KVListEntry &e, const KVListExport::Texts &texts, LocalTimes *times)
{
    switch (e.kind) {
    case KVListKind::Call: {
        const bool inbound = e.direction == KVCallListEntryDirectionInbound;
        // Missed is told apart only for inbound calls. An outbound call is written as outgoing
        // whatever its result.
        const QString &type = !inbound                ? texts.outgoing
            : e.result == KVCallListEntryResultMissed ? texts.missed
                                                      : texts.incoming;
        return { times->field(e.time), type, textField(e.displayCallDescription()), numberField(e.phoneNumber()),
            numberField(e.incomingLine()), durationField(e.duration) };
    }
    case KVListKind::Voicemail:
        // A known folder appears by its translated title; an unknown one falls back to its server
        // name, passed through textField because it is outside text.
        return { times->field(e.time), textField(e.displayCallDescription()), numberField(e.callerNumber),
            textField(e.mailboxName), texts.voicemailFolders.value(e.folder, textField(e.folder)),
            durationField(e.duration) };
    case KVListKind::Fax:
        return { times->field(e.time), textField(e.displayCallDescription()), numberField(e.displayNumber()),
            texts.faxFolders.value(e.folder, textField(e.folder)), e.isPartial ? texts.partial : texts.complete };
    }
    return {};
}

} // namespace

// Gathers the translations once, before the worker starts, so that the worker uses plain copies
// and looks up none itself.
KVListExport::Texts KVListExport::Texts::current()
{
    Texts t;
    //% "Incoming"
    t.incoming = qtTrId("ExportCallIncoming");
    //% "Outgoing"
    t.outgoing = qtTrId("ExportCallOutgoing");
    //% "Missed"
    t.missed = qtTrId("ExportCallMissed");
    t.complete = qtTrId("YES");
    t.partial = qtTrId("NO");
    for (const QString &f : { KVVoicemailListFolderInbox, KVVoicemailListFolderOld, KVVoicemailListFolderPrivate })
        t.voicemailFolders.insert(f, KVListEntry::folderTitle(KVListKind::Voicemail, f));
    for (const QString &f : { KVFaxListFolderNew, KVFaxListFolderOld, KVFaxListFolderPrivate, KVFaxListFolderSent })
        t.faxFolders.insert(f, KVListEntry::folderTitle(KVListKind::Fax, f));
    return t;
}

KVListExport::KVListExport(QObject *parent)
    : QObject(parent)
{
}

// Asks a running worker to stop and waits for it, since the worker posts its calls to this object.
// It looks at the flag after each entry, so the wait can last as long as the current one.
KVListExport::~KVListExport()
{
    if (m_thread) {
        m_cancel->store(true);
        m_thread->wait();
        delete m_thread;
    }
}

QStringList KVListExport::header(const KVListTableModel *model)
{
    QStringList titles;
    // Starts at 1 because column 0 of the model is not exported. For calls the type has no column
    // of its own in the model, so its title is inserted after the first exported one.
    for (int column = 1; column < model->columnCount(); ++column) {
        titles << model->headerData(column, Qt::Horizontal).toString();
        if (column == 1 && model->kind() == KVListKind::Call) {
            //% "Type"
            titles << qtTrId("ListColumnType");
        }
    }
    return titles;
}

// Fields holding a comma, a quote or a line break are enclosed in quotes, with inner quotes
// doubled. The number field ="+4930123" therefore reaches the file as "=""+4930123""".
void KVListExport::appendRecord(const QStringList &fields, QString *out)
{
    bool first = true;
    for (const QString &field : fields) {
        if (!first)
            *out += QLatin1Char(',');
        first = false;
        bool quote = false;
        for (const QChar c : field) {
            if (c == QLatin1Char(',') || c == QLatin1Char('"') || c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
                quote = true;
                break;
            }
        }
        if (quote) {
            *out += QLatin1Char('"');
            QString escaped = field;
            escaped.replace(QLatin1Char('"'), QStringLiteral("\"\""));
            *out += escaped;
            *out += QLatin1Char('"');
        } else {
            *out += field;
        }
    }
    *out += QLatin1String("\r\n");
}

bool KVListExport::start(const KVListTableModel *model, KVListStore *store, const QString &path)
{
    // The thread pointer is the busy mark: it is set until done() has run on this object's thread,
    // even when the worker has already finished writing.
    if (m_thread)
        return false;
    m_path = path;
    const KVListKind kind = model->kind();
    const QStringList titles = header(model);
    const Texts texts = Texts::current();
    // The snapshot: the rows shown when they are all loaded (any order), else the store file.
    QList<KVListEntry> rows;
    QString storePath, condition;
    QVariantList values;
    condition = model->filter().condition(&values);
    // Rows that are all loaded are copied in the model's present order. Otherwise a store on disk
    // is only counted here and read by the worker, and a store without a file is read in full now,
    // as the worker has nothing to open.
    if (!model->canFetchMore(QModelIndex())) {
        rows = model->loadedEntries();
        m_total = rows.size();
    } else if (store->isPersistent()) {
        storePath = store->path();
        m_total = store->countWhere(kind, condition, values);
    } else {
        rows = store->entriesWhere(kind, condition, values);
        m_total = rows.size();
    }
    // Each run gets a new flag, shared with its worker, so a cancel left over from an earlier run
    // cannot stop this one.
    m_cancel = std::make_shared<std::atomic<bool>>(false);
    const std::shared_ptr<std::atomic<bool>> cancelled = m_cancel;
    // The worker reports through queued calls; the destructor waits for it, so `this` outlives it.
    KVListExport *const self = this;
    const qint64 total = m_total;
    m_thread = QThread::create([=] {
        QSaveFile file(path);
        QString error;
        bool ok = file.open(QIODevice::WriteOnly);
        QString chunk;
        chunk.reserve(WriteChunkBytes + 4096);
        qint64 written = 0;
        LocalTimes times;
        // Once a write falls short, `ok` stays false: later flushes do nothing and write() returns
        // false, which ends the loop over the rows.
        auto flush = [&] {
            if (ok && !chunk.isEmpty()) {
                const QByteArray utf8 = chunk.toUtf8();
                ok = file.write(utf8) == utf8.size();
            }
            chunk.resize(0); // keeps the room reserved
        };
        auto write = [&](const KVListEntry &e) {
            appendRecord(fields(e, texts, &times), &chunk);
            if (chunk.size() >= WriteChunkBytes)
                flush();
            if (++written % ProgressStep == 0)
                QMetaObject::invokeMethod(self, [self, written, total] { Q_EMIT self->progress(written, total); });
            return ok && !cancelled->load();
        };
        if (ok) {
            // The byte order mark tells spreadsheets that the file is UTF-8; without it some read
            // accented names in a local code page.
            chunk += QChar(0xfeff);
            appendRecord(titles, &chunk);
            if (storePath.isEmpty()) {
                for (const KVListEntry &e : rows) {
                    if (!write(e))
                        break;
                }
            } else if (!KVListStore::readEntriesFromFile(storePath, kind, condition, values, write, &error)) {
                ok = false;
            }
            flush();
        }
        // A failure to read the store brings its own message; for a failed open or write the
        // message comes from the file.
        if (!ok && error.isEmpty())
            error = file.errorString();
        // A cancelled export is discarded and reported as failed with an empty error, which done()
        // does not log. A cancel arriving after this test has no effect on the file.
        if (cancelled->load()) {
            file.cancelWriting();
            ok = false;
            error.clear();
        } else if (ok) {
            ok = file.commit();
            if (!ok)
                error = file.errorString();
        }
        // Progress is sent only every ProgressStep rows, so a success reports the final count once
        // more before finished.
        QMetaObject::invokeMethod(self, [self, ok, error, written, total] {
            if (ok)
                Q_EMIT self->progress(written, total);
            self->done(ok, error);
        });
    });
    m_thread->start();
    return true;
}

void KVListExport::cancel()
{
    if (m_cancel)
        m_cancel->store(true);
}

void KVListExport::done(bool ok, const QString &error)
{
    if (m_thread) {
        // This call was posted from inside the worker, which may still be ending, and a QThread
        // must not be deleted while it runs. The pointer is cleared before finished is emitted, so
        // a slot connected to it can start the next export.
        m_thread->wait();
        delete m_thread;
        m_thread = nullptr;
    }
    if (!ok && !error.isEmpty())
        SOASLLogger::shared()->error("%s %@: %@", Q_FUNC_INFO, m_path, error);
    Q_EMIT finished(ok, error);
}
