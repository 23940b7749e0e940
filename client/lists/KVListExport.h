#pragma once

#include "KVListEntry.h"

#include <QHash>
#include <QObject>
#include <QStringList>

#include <atomic>
#include <memory>

class KVListStore;
class KVListTableModel;
class QThread;

// Writes the entries a list view shows (its sub-list and search words, in its order) to a CSV
// file for spreadsheets, on a worker thread, so that the window goes on while 100,000 entries
// are written.
//
// The file: UTF-8 with a byte-order mark (spreadsheets take the encoding from it), comma
// separated, CRLF line ends, fields quoted where they hold a comma, quote or line end
// (RFC 4180). The first row holds the model's column titles in the user's language (the call
// list adds the call's type after the time). Times are local ISO 8601 with their offset
// ("2026-12-16T09:30:00+01:00"), durations h:mm:ss. Phone numbers in E.164 are written as a
// text formula (="+4930123") so that spreadsheets keep the "+" and the leading zeros; a text
// that a spreadsheet would run as a formula (=, +, -, @ first) starts with an apostrophe.
//
// What is written is a snapshot taken at start(): the model's rows when it holds every matching
// entry, else one read of the store file over a connection of the worker's own. The file
// appears complete or not at all (QSaveFile).
//
// Thread: created and used on the main thread; signals arrive there.
class KVListExport : public QObject {
    Q_OBJECT
public:
    // Entries between two progress signals.
    static constexpr int ProgressStep = 2000;

    explicit KVListExport(QObject *parent = nullptr);
    ~KVListExport() override;

    // Starts writing what `model` shows to `path`; false when an export is running already.
    bool start(const KVListTableModel *model, KVListStore *store, const QString &path);
    // Stops a running export; the file is not written (finished(false, ...) follows).
    void cancel();
    bool isRunning() const { return m_thread != nullptr; }
    QString path() const { return m_path; }
    qint64 total() const { return m_total; }

    // The localized words of the fields, read once on the main thread.
    struct Texts {
        QString incoming, outgoing, missed, complete, partial;
        QHash<QString, QString> voicemailFolders, faxFolders;
        static Texts current();
    };
    // The header row as written, before quoting.
    static QStringList header(const KVListTableModel *model);
    // Appends one CSV record of `fields` with its line end.
    static void appendRecord(const QStringList &fields, QString *out);

Q_SIGNALS:
    void progress(qint64 written, qint64 total);
    // ok false: `error` says why (empty when cancelled).
    void finished(bool ok, const QString &error);

private:
    void done(bool ok, const QString &error);

    QThread *m_thread = nullptr;
    std::shared_ptr<std::atomic<bool>> m_cancel;
    QString m_path;
    qint64 m_total = 0;
};
