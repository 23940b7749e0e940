#pragma once

#include <QList>
#include <QObject>
#include <QString>

// The user's Evolution Data Server registry of sources, reduced to its address books (GNOME
// Contacts', Evolution's, synced online books). It connects on start() without blocking and
// follows books that appear, go or change later.
//
// The registry lives in the module "orvanti-eds", loaded on first use: the client does not load
// EDS's libraries (and their GLib/libsoup stack) before its tray item shows, and runs where they
// are not installed. Without the module the registry says so as Unavailable.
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

    // A registry of the module; one that becomes Unavailable on start() when the module
    // cannot be loaded.
    static KVEDSRegistry *create(QObject *parent = nullptr);
    ~KVEDSRegistry() override;

    virtual void start() = 0;
    State state() const { return m_state; }
    // Why the registry is unavailable, in the registry's words; empty otherwise.
    QString problem() const { return m_problem; }
    // Every address book of the registry, sorted by name.
    QList<Book> books() const { return m_books; }

Q_SIGNALS:
    void stateChanged(KVEDSRegistry::State state);
    void booksChanged();

protected:
    explicit KVEDSRegistry(QObject *parent);
    // Announces the state; the first unavailability of the run is logged (every pane and
    // source sees the same registry).
    void setState(State state, const QString &problem = QString());
    // Sorts the books by name and announces them.
    void setBooks(QList<Book> books);

private:
    State m_state = State::Connecting;
    QString m_problem;
    QList<Book> m_books;
};
