#include "KVLibEBookRegistry.h"

#include <QAbstractEventDispatcher>
#include <QTimer>

#include <libedataserver/libedataserver.h>
#include <memory>

namespace {

// Interval of the fallback that runs GLib's context where Qt's loop does not.
constexpr int GLibPollIntervalMs = 20;

void runGLibContextIfNeeded(QObject *owner)
{
    QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
    if (!dispatcher || dispatcher->inherits("QEventDispatcherGlib") || dispatcher->inherits("QPAEventDispatcherGlib"))
        return;
    auto *timer = new QTimer(owner);
    QObject::connect(timer, &QTimer::timeout, owner, [] {
        while (g_main_context_iteration(nullptr, FALSE)) { }
    });
    timer->start(GLibPollIntervalMs);
}

} // namespace

KVLibEBookRegistry::KVLibEBookRegistry(QObject *parent)
    : KVEDSRegistry(parent)
{
}

KVLibEBookRegistry::~KVLibEBookRegistry()
{
    if (m_pending)
        m_pending->self = nullptr;
    if (m_registry) {
        g_signal_handlers_disconnect_by_data(m_registry, this);
        releaseLater(m_registry);
    }
}

void KVLibEBookRegistry::releaseLater(void *object)
{
    g_idle_add(
        [](gpointer data) {
            g_object_unref(data);
            return gboolean(G_SOURCE_REMOVE);
        },
        object);
}

void KVLibEBookRegistry::start()
{
    if (m_started)
        return;
    m_started = true;
    runGLibContextIfNeeded(this);
    // The callback runs on the default main context, i.e. from Qt's event loop on this thread.
    // No cancellable: the registry's start shares the process's one session-bus connection,
    // whose set-up a cancel would fail for every other caller waiting on it too. A registry
    // destroyed meanwhile leaves the pending call orphaned instead.
    m_pending = new Pending { this };
    e_source_registry_new(
        nullptr,
        [](GObject *, GAsyncResult *result, gpointer data) {
            std::unique_ptr<Pending> pending(static_cast<Pending *>(data));
            GError *error = nullptr;
            ESourceRegistry *registry = e_source_registry_new_finish(result, &error);
            if (!pending->self) {
                if (registry)
                    releaseLater(registry);
                g_clear_error(&error);
                return;
            }
            pending->self->m_pending = nullptr;
            registryReady(registry, error, pending->self);
        },
        m_pending);
}

// object: the new registry or null; result: the GError when it failed.
void KVLibEBookRegistry::registryReady(void *object, void *result, void *data)
{
    auto *self = static_cast<KVLibEBookRegistry *>(data);
    auto *registry = static_cast<ESourceRegistry *>(object);
    auto *error = static_cast<GError *>(result);
    if (!registry) {
        const QString problem = error ? QString::fromUtf8(error->message) : QString();
        g_clear_error(&error);
        self->setState(State::Unavailable, problem);
        return;
    }
    self->m_registry = registry;
    for (const char *signal :
        { "source-added", "source-removed", "source-changed", "source-enabled", "source-disabled" })
        g_signal_connect(registry, signal, G_CALLBACK(sourcesChanged), self);
    self->readBooks();
    self->setState(State::Available);
}

void KVLibEBookRegistry::sourcesChanged(void *, void *source, void *data)
{
    if (!e_source_has_extension(static_cast<ESource *>(source), E_SOURCE_EXTENSION_ADDRESS_BOOK))
        return;
    static_cast<KVLibEBookRegistry *>(data)->readBooks();
}

void KVLibEBookRegistry::readBooks()
{
    QList<Book> books;
    GList *sources = e_source_registry_list_sources(m_registry, E_SOURCE_EXTENSION_ADDRESS_BOOK);
    for (GList *item = sources; item; item = item->next) {
        auto *source = static_cast<ESource *>(item->data);
        auto *extension
            = static_cast<ESourceBackend *>(e_source_get_extension(source, E_SOURCE_EXTENSION_ADDRESS_BOOK));
        Book book;
        book.uid = QString::fromUtf8(e_source_get_uid(source));
        book.name = QString::fromUtf8(e_source_get_display_name(source));
        book.backend = QString::fromUtf8(e_source_backend_get_backend_name(extension));
        // A book of a disabled account counts as disabled too.
        book.enabled = e_source_registry_check_enabled(m_registry, source);
        books.append(book);
    }
    g_list_free_full(sources, g_object_unref);
    setBooks(books);
}

extern "C" Q_DECL_EXPORT KVEDSRegistry *orvantiCreateEDSRegistry(QObject *parent)
{
    return new KVLibEBookRegistry(parent);
}
