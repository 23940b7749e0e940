#pragma once

#include "KVEDSAddressSource.h"

#include <QHash>
#include <QSet>

#include <memory>

class KVLibEBookRegistry;

// The desktop's address books through libebook: one EBookClientView per enabled book. Calls into
// EDS are asynchronous with callbacks on GLib's default main context, which Qt's event loop runs
// (see KVLibEBookRegistry).
//
// Thread: main thread.
class KVLibEBookSource : public KVEDSAddressSource {
    Q_OBJECT
public:
    explicit KVLibEBookSource(QObject *parent = nullptr);
    ~KVLibEBookSource() override;

    void start() override;
    void setDisabledBooks(const QStringList &uids) override;
    KVEDSRegistry *registry() const override;
    QStringList loadedBooks() const override;

    // Asks the book for the person, then shows it (GNOME Contacts, else a copy of the card in
    // the user's program for vCards). False when the person's book is not open.
    bool openPerson(const QString &uid) override;

    struct OpenBook;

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

    KVLibEBookRegistry *const m_registry;
    QSet<QString> m_disabled;
    QHash<QString, std::shared_ptr<OpenBook>> m_open;
    bool m_started = false;
};
