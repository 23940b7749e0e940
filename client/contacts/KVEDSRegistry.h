#pragma once

#include <QList>
#include <QObject>
#include <QString>

typedef struct _ESourceRegistry ESourceRegistry;

// The user's Evolution Data Server registry of sources, reduced to its address books (GNOME
// Contacts', Evolution's, synced online books). It connects on start() without blocking and
// follows books that appear, go or change later.
//
// The registry answers through GLib callbacks on the default main context: Qt's event loop on
// Linux is GLib's (QEventDispatcherGlib) and runs that context, so no thread of its own is
// needed. Where the loop is not GLib's (QT_NO_GLIB), a timer runs the context instead.
//
// Thread: main thread.
class KVEDSRegistry : public QObject {
    Q_OBJECT
public:
    enum class State { Connecting, Available, Unavailable };
    Q_ENUM(State)

    struct Book {
        QString uid; // the ESource's UID: the key of the "DisabledAddressBooks" setting
        QString name; // display name
        QString backend; // "local", "carddav", "google", ...
        bool enabled = true; // enabled in the registry itself
    };

    explicit KVEDSRegistry(QObject *parent = nullptr);
    ~KVEDSRegistry() override;

    void start();
    State state() const { return m_state; }
    // Why the registry is unavailable, in the registry's words; empty otherwise.
    QString problem() const { return m_problem; }
    // Every address book of the registry, sorted by name.
    QList<Book> books() const { return m_books; }
    // Valid while state() is Available.
    ESourceRegistry *registry() const { return m_registry; }

    // Drops a reference to the GObject from the event loop, not now: the registry's and the
    // book clients' last release waits for their threads by running the default main context,
    // which would run Qt's events inside a destructor. Objects still held when the loop has
    // ended go with the process.
    static void releaseLater(void *object);

Q_SIGNALS:
    void stateChanged(KVEDSRegistry::State state);
    void booksChanged();

private:
    static void registryReady(void *object, void *result, void *self);
    static void sourcesChanged(void *registry, void *source, void *self);
    void readBooks();

    State m_state = State::Connecting;
    QString m_problem;
    QList<Book> m_books;
    ESourceRegistry *m_registry = nullptr;
    struct Pending {
        KVEDSRegistry *self;
    };
    Pending *m_pending = nullptr; // the start's call while it runs
    bool m_started = false;
};
