#pragma once

#include "KVAddressSource.h"

#include <QStringList>

class KVEDSRegistry;

// The desktop's address books in Evolution Data Server as a source of persons: every address
// book the registry has enabled, except those the user switched off ("DisabledAddressBooks",
// ESource UIDs), each read through an EBookClientView, so that additions, changes and removals
// arrive while the client runs. Persons' uids are "eds:<book uid>/<contact uid>"; their cards
// are the contacts' vCards.
//
// Without a reachable registry (EDS not installed or not running, or the module "orvanti-eds"
// not loadable) the source stays empty and says so once in the log.
//
// Thread: main thread.
class KVEDSAddressSource : public KVAddressSource {
    Q_OBJECT
public:
    static constexpr const char *DisabledBooksKey = "DisabledAddressBooks";
    static constexpr int ConnectTimeoutSeconds = 30; // a book's backend may start slowly
    static const QString UidPrefix;

    // The module's source, loading the module on first use; without it, a source whose
    // registry becomes Unavailable on start().
    static KVEDSAddressSource *create(QObject *parent = nullptr);

    // Connects to the registry and opens the enabled books.
    virtual void start() = 0;
    // Books the user switched off (ESource UIDs); their persons go at once.
    virtual void setDisabledBooks(const QStringList &uids) = 0;
    virtual KVEDSRegistry *registry() const = 0;
    // Books whose view delivered its first complete answer.
    virtual QStringList loadedBooks() const = 0;

    // Writes the card to the cache folder ("contacts/<uid>.vcf"); the file, empty on failure.
    static QString exportCard(const QString &uid, const QByteArray &vcard);

Q_SIGNALS:
    // The book's view starts now: its persons follow.
    void viewStarting(const QString &bookUid);
    // The book's view delivered every person it had when it started.
    void bookLoaded(const QString &bookUid);

protected:
    using KVAddressSource::KVAddressSource;
};
