/*
 * Runs directory searches on a single worker thread and hands the sorted records back to the
 * owner's thread. Each request takes a new generation number, and the answer is compared with the
 * latest one before the search, after it and again on delivery. The state the worker checks lives
 * in a shared block, which stays valid for as long as a task or a posted call refers to it.
 */
#include "KVDirectorySuggestions.h"

#include "KVCompanyDirectory.h"
#include "KVSuggestionRecord.h"

#include <QMutex>
#include <QThreadPool>

// Lets a worker post its answer only while the object lives.
struct KVDirectorySuggestions::Shared {
    QMutex mutex;
    KVDirectorySuggestions *owner; // null once the owner is gone
    quint64 latest = 0; // the generation whose answer is wanted
};

KVDirectorySuggestions::KVDirectorySuggestions(KVCompanyDirectory *directory, QObject *parent)
    : QObject(parent)
    , m_directory(directory)
    , m_shared(std::make_shared<Shared>())
    , m_pool(std::make_unique<QThreadPool>())
{
    m_shared->owner = this;
    // One question at a time; a superseded one still waiting in the queue is skipped.
    m_pool->setMaxThreadCount(1);
}

KVDirectorySuggestions::~KVDirectorySuggestions()
{
    {
        // The lock must be released before the wait below, since a running worker takes the same
        // mutex to finish.
        QMutexLocker lock(&m_shared->mutex);
        m_shared->owner = nullptr;
    }
    m_pool->clear();
    // The worker uses the raw directory pointer, so the destructor may not return while a search
    // runs.
    m_pool->waitForDone();
}

void KVDirectorySuggestions::cancel()
{
    QMutexLocker lock(&m_shared->mutex);
    m_shared->latest = ++m_generation;
}

void KVDirectorySuggestions::request(const QString &typed)
{
    // Comes before the checks, so that shortening the text to two characters also drops the
    // earlier answer.
    cancel();
    if (!m_directory || !m_directory->isConfigured() || typed.trimmed().size() < MinimumTypedLength)
        return;
    const quint64 generation = m_generation;
    m_pool->clear();
    KVCompanyDirectory *directory = m_directory;
    std::shared_ptr<Shared> shared = m_shared;
    m_pool->start([directory, shared, generation, typed] {
        {
            QMutexLocker lock(&shared->mutex);
            if (shared->latest != generation || !shared->owner)
                return;
        }
        const KVDirectoryAnswer answer = directory->findPrefix(typed);
        QList<QVariantMap> records;
        for (const KVDirectoryEntry &entry : answer.entries)
            records.append(KVSuggestion::suggestionRecord(entry.toAddressee(), typed));
        KVSuggestion::sortSuggestions(records, typed);
        // Held until the call is posted, so the destructor cannot clear the owner between this
        // check and invokeMethod.
        QMutexLocker lock(&shared->mutex);
        if (shared->latest != generation || !shared->owner)
            return;
        KVDirectorySuggestions *owner = shared->owner;
        QMetaObject::invokeMethod(
            owner,
            [owner, shared, generation, typed, records] {
                // A newer request may have come while the call was queued. No lock is needed, as
                // the generation changes only on this thread.
                if (shared->latest == generation)
                    Q_EMIT owner->suggestionsArrived(typed, records);
            },
            Qt::QueuedConnection);
    });
}
