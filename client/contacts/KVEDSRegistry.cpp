/*
 * Supplies the registry object and the shared handling of its state and book list. When the
 * module's factory cannot be resolved, the replacement registry keeps the loader's message and
 * reports it once started. Subclasses announce changes through setState() and setBooks(), which
 * store the new values before emitting their signals.
 */
#include "KVEDSRegistry.h"

#include "KVModules.h"
#include "SOASLLogger.h"

#include <algorithm>
#include <atomic>

namespace {

// Said once per run of the program: every pane and source sees the same registry.
std::atomic<bool> s_unavailableLogged { false };

// Where the module cannot be loaded: a registry that says why on start().
class UnavailableRegistry : public KVEDSRegistry {
public:
    UnavailableRegistry(const QString &problem, QObject *parent)
        : KVEDSRegistry(parent)
        , m_reason(problem)
    {
    }
    void start() override
    {
        // The state leaves Connecting on the first call, so a repeated start() emits nothing more.
        if (state() == State::Connecting)
            setState(State::Unavailable, m_reason);
    }

private:
    const QString m_reason;
};

} // namespace

KVEDSRegistry *KVEDSRegistry::create(QObject *parent)
{
    QString problem;
    using Create = KVEDSRegistry *(*)(QObject *);
    if (auto create = reinterpret_cast<Create>(KVModules::resolve("orvanti-eds", "orvantiCreateEDSRegistry", &problem)))
        return create(parent);
    return new UnavailableRegistry(problem, parent);
}

KVEDSRegistry::KVEDSRegistry(QObject *parent)
    : QObject(parent)
{
}

KVEDSRegistry::~KVEDSRegistry() = default;

void KVEDSRegistry::setState(State state, const QString &problem)
{
    m_problem = problem;
    // exchange() sets the flag and returns its old value in one step, so only the first caller
    // logs. Later failures still update the state and emit.
    if (state == State::Unavailable && !s_unavailableLogged.exchange(true))
        SOASLLogger::shared()->error(
            "Evolution Data Server is not reachable, its address books are not read: %@", problem);
    m_state = state;
    Q_EMIT stateChanged(state);
}

void KVEDSRegistry::setBooks(QList<Book> books)
{
    std::sort(books.begin(), books.end(), [](const Book &a, const Book &b) {
        const int byName = QString::localeAwareCompare(a.name, b.name);
        // Books with equal names are ordered by uid, which keeps their order the same from one
        // update to the next.
        return byName != 0 ? byName < 0 : a.uid < b.uid;
    });
    m_books = books;
    Q_EMIT booksChanged();
}
