/*
 * Keeps a live libebook view on each address book that the registry lists as enabled and the
 * disabled list does not name, and turns what the views report into signals with KContacts cards.
 * A registry change or a new disabled list leads to updateBooks(), which closes and opens books
 * until m_open matches. Opening takes two asynchronous steps, connect and then view, each holding
 * its own shared reference to the book. From then on the view's signals bring additions, changes
 * and removals. Person uids join book and contact uid, so that openPerson() can find the right
 * client again.
 */
#include "KVLibEBookSource.h"

#include "KVLibEBookRegistry.h"
#include "SOASLLogger.h"

#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include <KContacts/VCardConverter>

#include <libebook/libebook.h>

// One open book. Pending asynchronous calls hold it through a shared pointer; once closed, their
// callbacks only release what they got. View signals carry the raw pointer: they are
// disconnected before the book goes.
struct KVLibEBookSource::OpenBook {
    // Not owned. Callbacks look at closed before they follow it, as a pending call can hold the
    // book after the source is destroyed.
    KVLibEBookSource *source = nullptr;
    QString uid;
    bool closed = false;
    bool complete = false; // the view delivered its first answer
    // Shared by the connect, the view request and the contact requests of openPerson(), so one
    // cancel reaches whichever of them still runs.
    GCancellable *cancel = g_cancellable_new();
    EBookClient *client = nullptr;
    EBookClientView *view = nullptr;

    // No more callbacks reach the source: a pending call may keep the book beyond it.
    void close()
    {
        closed = true;
        g_cancellable_cancel(cancel);
        if (view) {
            // The handlers were connected with this pointer as their data, so one call removes all
            // four. It comes before the stop, so that no late signal reaches a closed book.
            g_signal_handlers_disconnect_by_data(view, this);
            e_book_client_view_stop(view, nullptr);
            KVLibEBookRegistry::releaseLater(view);
            view = nullptr;
        }
    }

    ~OpenBook()
    {
        // Often a second close: the view is null by then and cancelling again changes nothing. It
        // is the first one for a book dropped after a failed connect.
        close();
        if (client)
            KVLibEBookRegistry::releaseLater(client);
        g_object_unref(cancel);
    }
};

namespace {

using BookRef = std::shared_ptr<KVLibEBookSource::OpenBook>;

QString personUid(const QString &bookUid, const char *contactUid)
{
    return KVEDSAddressSource::UidPrefix + bookUid + QLatin1Char('/') + QString::fromUtf8(contactUid);
}

// "eds:<book>/<contact>" -> book and contact uid; false for any other uid.
bool splitUid(const QString &uid, QString *book, QString *contact)
{
    if (!uid.startsWith(KVEDSAddressSource::UidPrefix))
        return false;
    // The first slash after the prefix divides, so a contact uid may contain slashes but a book
    // uid may not: b1/x/y after the prefix gives b1 and x/y. Without a slash both outputs stay
    // untouched.
    const int slash = uid.indexOf(QLatin1Char('/'), KVEDSAddressSource::UidPrefix.size());
    if (slash < 0)
        return false;
    *book = uid.mid(KVEDSAddressSource::UidPrefix.size(), slash - KVEDSAddressSource::UidPrefix.size());
    *contact = uid.mid(slash + 1);
    return true;
}

} // namespace

KVLibEBookSource::KVLibEBookSource(QObject *parent)
    : KVEDSAddressSource(parent)
    , m_registry(new KVLibEBookRegistry(this))
{
    connect(m_registry, &KVEDSRegistry::booksChanged, this, &KVLibEBookSource::updateBooks);
}

// Calls in flight own references to the books and would otherwise follow a source pointer that is
// gone. No bookRemoved() is emitted here.
KVLibEBookSource::~KVLibEBookSource()
{
    for (const BookRef &book : qAsConst(m_open))
        book->close();
}

void KVLibEBookSource::start()
{
    m_started = true;
    m_registry->start();
}

// Before start() the list is just stored. Later calls act at once, closing newly disabled books
// and opening those enabled again.
void KVLibEBookSource::setDisabledBooks(const QStringList &uids)
{
    m_disabled = QSet<QString>(uids.cbegin(), uids.cend());
    if (m_started)
        updateBooks();
}

KVEDSRegistry *KVLibEBookSource::registry() const { return m_registry; }

// A book counts once its view has sent "complete", even if that report carried an error. The order
// is that of a hash.
QStringList KVLibEBookSource::loadedBooks() const
{
    QStringList result;
    for (const BookRef &book : m_open)
        if (book->complete)
            result.append(book->uid);
    return result;
}

// Touches just the differences between the wanted and the open books. With A and B open and a
// registry that offers B and C, A is closed, C is opened and B keeps its running view.
void KVLibEBookSource::updateBooks()
{
    QSet<QString> wanted;
    for (const KVEDSRegistry::Book &book : m_registry->books())
        if (book.enabled && !m_disabled.contains(book.uid))
            wanted.insert(book.uid);
    // A copy of the keys, because closeBook() removes entries from m_open during the loop.
    const QStringList open = m_open.keys();
    for (const QString &uid : open)
        if (!wanted.contains(uid))
            closeBook(uid);
    for (const QString &uid : qAsConst(wanted))
        if (!m_open.contains(uid))
            openBook(uid);
}

void KVLibEBookSource::openBook(const QString &uid)
{
    ESource *source = e_source_registry_ref_source(m_registry->registry(), uid.toUtf8().constData());
    if (!source)
        return;
    auto book = std::make_shared<OpenBook>();
    book->source = this;
    book->uid = uid;
    // Entered before the connect finishes, so that another updateBooks() in the meantime does not
    // open the same book twice.
    m_open.insert(uid, book);
    e_book_client_connect(
        source, ConnectTimeoutSeconds, book->cancel,
        [](GObject *object, GAsyncResult *result, gpointer data) { clientReady(object, result, data); },
        new BookRef(book));
    g_object_unref(source);
}

void KVLibEBookSource::closeBook(const QString &uid)
{
    // Out of the table first, so that loadedBooks() no longer names the book when bookRemoved() is
    // emitted; this local reference keeps it alive until the end.
    const BookRef book = m_open.take(uid);
    if (!book)
        return;
    // Pending calls still hold the book; cancelling lets them end soon.
    book->close();
    Q_EMIT bookRemoved(uid);
}

void KVLibEBookSource::clientReady(void *, void *result, void *data)
{
    const BookRef book = *static_cast<BookRef *>(data);
    delete static_cast<BookRef *>(data);
    GError *error = nullptr;
    // Finished for a closed book too: the connect may have succeeded before the cancel and then
    // hands over a client that must be released.
    EClient *client = e_book_client_connect_finish(static_cast<GAsyncResult *>(result), &error);
    if (book->closed) {
        if (client)
            KVLibEBookRegistry::releaseLater(client);
        g_clear_error(&error);
        return;
    }
    if (!client) {
        SOASLLogger::shared()->error("The address book %@ of Evolution Data Server cannot be opened: %@", book->uid,
            QString::fromUtf8(error ? error->message : ""));
        g_clear_error(&error);
        // Tried again when the registry next announces a change.
        book->source->m_open.remove(book->uid);
        return;
    }
    book->client = E_BOOK_CLIENT(client);
    EBookQuery *query = e_book_query_any_field_contains("");
    gchar *sexp = e_book_query_to_string(query);
    e_book_query_unref(query);
    e_book_client_get_view(
        book->client, sexp, book->cancel,
        [](GObject *object, GAsyncResult *result, gpointer data) { viewReady(object, result, data); },
        new BookRef(book));
    g_free(sexp);
}

void KVLibEBookSource::viewReady(void *object, void *result, void *data)
{
    const BookRef book = *static_cast<BookRef *>(data);
    delete static_cast<BookRef *>(data);
    GError *error = nullptr;
    EBookClientView *view = nullptr;
    if (!e_book_client_get_view_finish(E_BOOK_CLIENT(object), static_cast<GAsyncResult *>(result), &view, &error)) {
        if (!book->closed)
            SOASLLogger::shared()->error("The address book %@ of Evolution Data Server cannot be read: %@", book->uid,
                QString::fromUtf8(error ? error->message : ""));
        g_clear_error(&error);
        return;
    }
    // The view came after the close, which therefore could not release it.
    if (book->closed) {
        KVLibEBookRegistry::releaseLater(view);
        return;
    }
    book->view = view;
    OpenBook *raw = book.get();
    // Connected before the view starts, since contacts reported earlier would find no receiver.
    g_signal_connect(view, "objects-added", G_CALLBACK(objectsAdded), raw);
    g_signal_connect(view, "objects-modified", G_CALLBACK(objectsModified), raw);
    g_signal_connect(view, "objects-removed", G_CALLBACK(objectsRemoved), raw);
    g_signal_connect(view, "complete", G_CALLBACK(viewComplete), raw);
    // The contacts present now arrive first (objects-added), then "complete"; later changes follow.
    e_book_client_view_set_flags(view, E_BOOK_CLIENT_VIEW_FLAGS_NOTIFY_INITIAL, nullptr);
    // Sent before the start, so that listeners hear of the book before its first personsAdded().
    Q_EMIT book->source->viewStarting(book->uid);
    e_book_client_view_start(view, &error);
    if (error) {
        SOASLLogger::shared()->error("The address book %@ of Evolution Data Server cannot be watched: %@", book->uid,
            QString::fromUtf8(error->message));
        g_clear_error(&error);
    }
}

// Converts a list of EContact by way of vCard 3.0 text, a form both libraries understand. The list
// stays the caller's. Contacts without a uid or with an unreadable card are dropped, so the result
// can be shorter than the list, or empty.
QList<KContacts::Addressee> KVLibEBookSource::cardsOf(const QString &bookUid, void *contacts)
{
    QList<KContacts::Addressee> cards;
    KContacts::VCardConverter converter;
    for (const GSList *item = static_cast<const GSList *>(contacts); item; item = item->next) {
        auto *contact = static_cast<EContact *>(item->data);
        const char *contactUid = static_cast<const char *>(e_contact_get_const(contact, E_CONTACT_UID));
        if (!contactUid)
            continue;
        gchar *vcard = e_vcard_to_string(E_VCARD(contact), EVC_FORMAT_VCARD_30);
        KContacts::Addressee card = converter.parseVCard(QByteArray(vcard));
        g_free(vcard);
        if (card.isEmpty())
            continue;
        // Replaces the card's own uid with the one that includes the book, which objectsRemoved()
        // reports and openPerson() takes apart.
        card.setUid(personUid(bookUid, contactUid));
        cards.append(card);
    }
    return cards;
}

void KVLibEBookSource::objectsAdded(void *, void *contacts, void *data)
{
    auto *book = static_cast<OpenBook *>(data);
    const QList<KContacts::Addressee> cards = book->source->cardsOf(book->uid, contacts);
    if (!cards.isEmpty())
        Q_EMIT book->source->personsAdded(book->uid, cards);
}

void KVLibEBookSource::objectsModified(void *, void *contacts, void *data)
{
    auto *book = static_cast<OpenBook *>(data);
    const QList<KContacts::Addressee> cards = book->source->cardsOf(book->uid, contacts);
    if (!cards.isEmpty())
        Q_EMIT book->source->personsChanged(book->uid, cards);
}

void KVLibEBookSource::objectsRemoved(void *, void *uids, void *data)
{
    auto *book = static_cast<OpenBook *>(data);
    QStringList removed;
    for (const GSList *item = static_cast<const GSList *>(uids); item; item = item->next)
        removed.append(personUid(book->uid, static_cast<const char *>(item->data)));
    if (!removed.isEmpty())
        Q_EMIT book->source->personsRemoved(book->uid, removed);
}

// A null error means a full read. The book is marked and announced as loaded in both cases, so
// that listeners do not go on waiting for one that was read in part.
void KVLibEBookSource::viewComplete(void *, void *error, void *data)
{
    auto *book = static_cast<OpenBook *>(data);
    if (auto *problem = static_cast<const GError *>(error))
        SOASLLogger::shared()->error("The address book %@ of Evolution Data Server was read incompletely: %@",
            book->uid, QString::fromUtf8(problem->message));
    book->complete = true;
    Q_EMIT book->source->bookLoaded(book->uid);
}

// True means that the request went out, not that the person was found; a later failure is just
// logged. A uid of another kind, a book that is not open and a client still connecting give false.
bool KVLibEBookSource::openPerson(const QString &uid)
{
    QString bookUid, contactUid;
    if (!splitUid(uid, &bookUid, &contactUid))
        return false;
    const BookRef book = m_open.value(bookUid);
    if (!book || !book->client)
        return false;
    // Travels with the call: the reference keeps the book alive until the answer, and the uid is
    // needed for the log and for showPerson().
    struct Request {
        BookRef book;
        QString uid;
    };
    e_book_client_get_contact(
        book->client, contactUid.toUtf8().constData(), book->cancel,
        [](GObject *object, GAsyncResult *result, gpointer data) {
            std::unique_ptr<Request> request(static_cast<Request *>(data));
            EContact *contact = nullptr;
            GError *error = nullptr;
            if (!e_book_client_get_contact_finish(
                    E_BOOK_CLIENT(object), static_cast<GAsyncResult *>(result), &contact, &error)) {
                if (!request->book->closed)
                    SOASLLogger::shared()->error("The person %@ is not in Evolution Data Server: %@", request->uid,
                        QString::fromUtf8(error->message));
                g_clear_error(&error);
                return;
            }
            gchar *vcard = e_vcard_to_string(E_VCARD(contact), EVC_FORMAT_VCARD_30);
            const QByteArray card = QByteArray(vcard);
            // The text belongs to the contact, so it is copied before the contact is released
            // below.
            const QString name
                = QString::fromUtf8(static_cast<const char *>(e_contact_get_const(contact, E_CONTACT_FULL_NAME)));
            g_free(vcard);
            g_object_unref(contact);
            showPerson(request->uid, name, card);
        },
        new Request { book, uid });
    return true;
}

void KVLibEBookSource::showPerson(const QString &uid, const QString &name, const QByteArray &vcard)
{
    // GNOME Contacts shows the desktop's persons from EDS itself; it takes no EDS id on its
    // command line, but finds the person by name. Elsewhere (Evolution has no way to open one
    // person from outside) the user's program for vCards shows a copy of the card.
    const QString contacts = QStandardPaths::findExecutable(QStringLiteral("gnome-contacts"));
    // An empty name leaves nothing to search for; a program that fails to start also falls through
    // to the card file.
    if (!contacts.isEmpty() && !name.isEmpty()
        && QProcess::startDetached(contacts, { QStringLiteral("--search"), name }))
        return;
    const QString file = exportCard(uid, vcard);
    if (file.isEmpty() || !QDesktopServices::openUrl(QUrl::fromLocalFile(file)))
        SOASLLogger::shared()->error("Cannot open the address card of %@", uid);
}

// C linkage lets the factory be looked up by its plain name. The new source belongs to parent;
// with a null parent the caller has to delete it.
extern "C" Q_DECL_EXPORT KVEDSAddressSource *orvantiCreateEDSSource(QObject *parent)
{
    return new KVLibEBookSource(parent);
}
