/*
 * Creates, fills, changes and removes address books, keeping an open client for each book it has
 * made. createBook registers a source, opens it and returns its UID; add, modify and remove find
 * the client by that UID, so they work only on books made by the same object. The registry
 * connection comes from the constructor and has to be there, as available() tells, before a book
 * can be made. Results are plain values: an empty string or list, or false, stands for failure.
 */
#pragma once
// Address books in the Evolution Data Server that scripts/services/eds.sh starts on the test's
// session bus, made and filled through libebook the way GNOME Contacts does. Blocking calls:
// for test and benchmark set-up only.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <libebook/libebook.h>

class EDSBooks {
public:
    EDSBooks()
    {
        GError *error = nullptr;
        m_registry = e_source_registry_new_sync(nullptr, &error);
        takeError(error);
    }
    ~EDSBooks()
    {
        // Each client holds the reference that the connect call handed over in createBook; it is
        // given back here.
        for (EBookClient *client : qAsConst(m_clients))
            g_object_unref(client);
        if (m_registry)
            g_object_unref(m_registry);
    }
    // A copy would release the same clients and registry a second time.
    EDSBooks(const EDSBooks &) = delete;
    EDSBooks &operator=(const EDSBooks &) = delete;

    bool available() const { return m_registry != nullptr; }
    // Keeps the text of the last recorded failure; a later success does not clear it.
    QString problem() const { return m_problem; }

    // A new local book; its ESource UID, empty on failure.
    QString createBook(const QString &name)
    {
        GError *error = nullptr;
        // Without a D-Bus object this is a scratch source, known to this process alone until it is
        // committed.
        ESource *source = e_source_new(nullptr, nullptr, &error);
        if (!takeError(error))
            return QString();
        e_source_set_display_name(source, name.toUtf8().constData());
        // Asking for the extension creates it, which is what makes the source an address book.
        auto *backend = static_cast<ESourceBackend *>(e_source_get_extension(source, E_SOURCE_EXTENSION_ADDRESS_BOOK));
        e_source_backend_set_backend_name(backend, "local");
        const bool committed = e_source_registry_commit_source_sync(m_registry, source, nullptr, &error);
        // Copied before the unref, because the string belongs to the source.
        const QString uid = QString::fromUtf8(e_source_get_uid(source));
        g_object_unref(source);
        if (!takeError(error))
            return QString();
        if (!committed) {
            m_problem = QStringLiteral("the registry did not take the new book, without a reason");
            return QString();
        }
        // The client needs the registry's own source, not the scratch one. This call returns a new
        // reference, released after connecting.
        ESource *added = e_source_registry_ref_source(m_registry, uid.toUtf8().constData());
        if (!added) {
            m_problem = QStringLiteral("the registry does not list the new book");
            return QString();
        }
        // Asynchronously, with this thread's main context running meanwhile: the blocking call
        // waits for "connected", which arrives through that very context.
        struct Connect {
            // Lives on the stack of createBook, which is sound because the loop below does not end
            // before the callback has set done.
            bool done = false;
            EClient *client = nullptr;
            GError *error = nullptr;
        } connect;
        // The 30 is the number of seconds to wait for the backend to be connected. The lambda
        // captures nothing, so that it converts to a C callback; its state travels through the
        // data pointer.
        e_book_client_connect(
            added, 30, nullptr,
            [](GObject *, GAsyncResult *result, gpointer data) {
                auto *c = static_cast<Connect *>(data);
                c->client = e_book_client_connect_finish(result, &c->error);
                c->done = true;
            },
            &connect);
        // TRUE lets each round sleep until an event arrives. Events of other sources only lead to
        // another round.
        while (!connect.done)
            g_main_context_iteration(nullptr, TRUE);
        EClient *client = connect.client;
        error = connect.error;
        g_object_unref(added);
        if (!takeError(error))
            return QString();
        if (!client) {
            m_problem = QStringLiteral("the new book could not be opened, without a reason");
            return QString();
        }
        // Both lists grow together, and only after every check has passed, so a UID and its client
        // share one index.
        m_clients.append(E_BOOK_CLIENT(client));
        m_uids.append(uid);
        return uid;
    }

    // Adds the vCards to the book; the contacts' uids (as EDS gave them), empty on failure.
    QStringList add(const QString &book, const QList<QByteArray> &vcards)
    {
        EBookClient *client = clientFor(book);
        if (!client)
            return {};
        GSList *contacts = nullptr;
        // Prepending avoids walking the list for each card, but turns A, B, C into C, B, A; the
        // reverse restores the order.
        for (const QByteArray &vcard : vcards)
            contacts = g_slist_prepend(contacts, e_contact_new_from_vcard(vcard.constData()));
        contacts = g_slist_reverse(contacts);
        GSList *uids = nullptr;
        GError *error = nullptr;
        const bool added
            = e_book_client_add_contacts_sync(client, contacts, E_BOOK_OPERATION_FLAG_NONE, &uids, nullptr, &error);
        g_slist_free_full(contacts, g_object_unref);
        QStringList result;
        for (GSList *item = uids; item; item = item->next)
            result.append(QString::fromUtf8(static_cast<const char *>(item->data)));
        g_slist_free_full(uids, g_free);
        if (!added || !takeError(error))
            return {};
        return result;
    }

    bool modify(const QString &book, const QString &uid, const QByteArray &vcard)
    {
        EBookClient *client = clientFor(book);
        if (!client)
            return false;
        // The UID names the stored contact to be replaced; the vCard supplies the whole new
        // content.
        EContact *contact = e_contact_new_from_vcard_with_uid(vcard.constData(), uid.toUtf8().constData());
        GError *error = nullptr;
        const bool done
            = e_book_client_modify_contact_sync(client, contact, E_BOOK_OPERATION_FLAG_NONE, nullptr, &error);
        g_object_unref(contact);
        // takeError comes first so that it runs even when done is false, which records the message
        // and frees the error.
        return takeError(error) && done;
    }

    bool remove(const QString &book, const QString &uid)
    {
        EBookClient *client = clientFor(book);
        if (!client)
            return false;
        GError *error = nullptr;
        const bool done = e_book_client_remove_contact_by_uid_sync(
            client, uid.toUtf8().constData(), E_BOOK_OPERATION_FLAG_NONE, nullptr, &error);
        return takeError(error) && done;
    }

    // Removes the book with its contacts from the registry.
    bool removeBook(const QString &book)
    {
        // Looked up in the registry, not through clientFor. The client stays in m_clients until
        // the destructor releases it.
        ESource *source = e_source_registry_ref_source(m_registry, book.toUtf8().constData());
        if (!source)
            return false;
        GError *error = nullptr;
        const bool done = e_source_remove_sync(source, nullptr, &error);
        g_object_unref(source);
        return takeError(error) && done;
    }

private:
    EBookClient *clientFor(const QString &book) const
    {
        // An unknown UID has index -1 and gives a null client, which the callers test for.
        const int i = m_uids.indexOf(book);
        return i < 0 ? nullptr : m_clients.at(i);
    }
    // True when there was no error. Otherwise it takes ownership and frees the error, so the
    // caller must not touch the pointer again.
    bool takeError(GError *error)
    {
        if (!error)
            return true;
        m_problem = QStringLiteral("%1 (%2 %3)")
                        .arg(QString::fromUtf8(error->message), QString::fromUtf8(g_quark_to_string(error->domain)))
                        .arg(error->code);
        g_error_free(error);
        return false;
    }

    ESourceRegistry *m_registry = nullptr;
    QList<EBookClient *> m_clients;
    QStringList m_uids;
    QString m_problem;
};
