#pragma once

#include "KVAddressSource.h"

#include <QHash>
#include <QSet>

#include <memory>

class KVEDSRegistry;

// The desktop's address books in Evolution Data Server as a source of persons: every address
// book the registry has enabled, except those the user switched off ("DisabledAddressBooks",
// ESource UIDs), each read through an EBookClientView, so that additions, changes and removals
// arrive while the client runs. Persons' uids are "eds:<book uid>/<contact uid>"; their cards
// are the contacts' vCards.
//
// Without a reachable registry (EDS not installed or not running) the source stays empty and
// says so once in the log. Calls into EDS are asynchronous with callbacks on GLib's default
// main context, which Qt's event loop runs (see KVEDSRegistry).
//
// Thread: main thread.
class KVEDSAddressSource : public KVAddressSource {
    Q_OBJECT
public:
    static constexpr const char *DisabledBooksKey = "DisabledAddressBooks";
    static constexpr int ConnectTimeoutSeconds = 30; // a book's backend may start slowly
    static const QString UidPrefix;

    explicit KVEDSAddressSource(QObject *parent = nullptr);
    ~KVEDSAddressSource() override;

    // Connects to the registry and opens the enabled books.
    void start();
    // Books the user switched off (ESource UIDs); their persons go at once.
    void setDisabledBooks(const QStringList &uids);
    KVEDSRegistry *registry() const { return m_registry; }
    // Books whose view delivered its first complete answer.
    QStringList loadedBooks() const;

    // Asks the book for the person, then shows it (GNOME Contacts, else a copy of the card in
    // the user's program for vCards). False when the person's book is not open.
    bool openPerson(const QString &uid) override;
    // Writes the card to the cache folder ("contacts/<uid>.vcf"); the file, empty on failure.
    static QString exportCard(const QString &uid, const QByteArray &vcard);

    struct OpenBook;

Q_SIGNALS:
    // The book's view starts now: its persons follow.
    void viewStarting(const QString &bookUid);
    // The book's view delivered every person it had when it started.
    void bookLoaded(const QString &bookUid);

private:
    void updateBooks();
    void openBook(const QString &uid);
    void closeBook(const QString &uid);
    static void clientReady(void *object, void *result, void *book);
    static void viewReady(void *object, void *result, void *book);
    static void objectsAdded(void *view, void *contacts, void *book);
    static void objectsModified(void *view, void *contacts, void *book);
    static void objectsRemoved(void *view, void *uids, void *book);
    static void viewComplete(void *view, void *error, void *book);
    QList<KContacts::Addressee> cardsOf(const QString &bookUid, void *contacts);
    static void showPerson(const QString &uid, const QString &name, const QByteArray &vcard);

    KVEDSRegistry *const m_registry;
    QSet<QString> m_disabled;
    QHash<QString, std::shared_ptr<OpenBook>> m_open;
    bool m_started = false;
};
