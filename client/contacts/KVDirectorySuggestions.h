#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <memory>

class KVCompanyDirectory;
class QThreadPool;

// The call window's suggestions from the company directory: for three or more typed
// characters the directory is asked on a worker thread and the records (built like the
// address book's) come back through suggestionsArrived on this object's thread. A newer
// request supersedes an older one: only the answer to the latest typed text is delivered.
//
// Thread: owner's thread. The directory is not owned and must outlive this; the destructor
// waits for a question still under way (bound by the directory's time-outs).
class KVDirectorySuggestions : public QObject {
    Q_OBJECT
public:
    static constexpr int MinimumTypedLength = 3;

    explicit KVDirectorySuggestions(KVCompanyDirectory *directory, QObject *parent = nullptr);
    ~KVDirectorySuggestions() override;

    // Asks for typed (nothing for shorter text or without a configured directory; a request
    // for other text drops the answer to this one).
    void request(const QString &typed);
    // Drops the answer to any request under way.
    void cancel();

Q_SIGNALS:
    // Records in collation order, for the typed text they answer.
    void suggestionsArrived(const QString &typed, const QList<QVariantMap> &records);

private:
    struct Shared;
    KVCompanyDirectory *const m_directory;
    std::shared_ptr<Shared> m_shared;
    std::unique_ptr<QThreadPool> m_pool;
    quint64 m_generation = 0;
};
