/*
 * Keeps contacts in memory from vCard files, one book per folder below a root, and from
 * KVAddressSource objects, and answers searches over both. A change on disk starts a short timer
 * that leads to rescanFolders, which reads without the lock, compares with the last state, swaps
 * books and index under the write lock and then emits databaseChanged. Sources fill a second list
 * of books through their signals. createPerson writes a file and rescans, so memory follows the
 * disk. Stored persons are shared by pointer and replaced instead of edited, since a different
 * pointer is what marks a changed person.
 */
#include "KVAddressManager.h"

#include "ABPhoneSearchElement.h"
#include "KVAddressSource.h"
#include "SOASLLogger.h"
#include "ZNTTelephoneNumbering.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QSaveFile>
#include <QSet>
#include <QTimer>
#include <QUrl>
#include <QUuid>

#include <KContacts/VCardConverter>

#include <algorithm>

const QString KVAddressManager::BookIdFileName = QStringLiteral(".orvanti-book-id");

namespace {

const QString kLocalBookName = QStringLiteral("Local");
// Editors write a card in several steps; one re-read after the burst is enough.
constexpr int kRescanDelayMs = 50;

// An empty prefix matches nothing here, whereas QString::startsWith would accept it for every
// value.
bool startsWithIgnoringCase(const QString &value, const QString &prefix)
{
    return !prefix.isEmpty() && value.startsWith(prefix, Qt::CaseInsensitive);
}

} // namespace

KVAddressManager::KVAddressManager(const QString &root, const ZNTTelephoneNumbering *numbering, QObject *parent)
    : QObject(parent)
    , m_root(QDir::cleanPath(root))
    , m_numbering(numbering)
    , m_watcher(new QFileSystemWatcher(this))
{
    // Each event restarts the timer, so it measures from the last one: events at 0, 20 and 40 ms
    // give one rescan at about 90 ms.
    auto *pending = new QTimer(this);
    pending->setSingleShot(true);
    pending->setInterval(kRescanDelayMs);
    connect(pending, &QTimer::timeout, this, &KVAddressManager::rescan);
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, pending, qOverload<>(&QTimer::start));
    connect(m_watcher, &QFileSystemWatcher::fileChanged, pending, qOverload<>(&QTimer::start));
    if (m_numbering)
        connect(m_numbering, &ZNTTelephoneNumbering::rulesChanged, this, &KVAddressManager::numberingChanged);
    // The first read runs inside the constructor and is not announced, as nobody can be connected
    // to databaseChanged yet.
    rescanFolders(false);
}

KVAddressManager::~KVAddressManager() = default;

// Visits the persons of the file books first, then those of the sources. Callers that take the
// first match therefore prefer a file. The caller must hold m_lock.
template <typename F> void KVAddressManager::forEachPerson(F f) const
{
    for (const QVector<Book> *books : { &m_books, &m_sourceBooks })
        for (const Book &book : *books)
            for (const PersonPtr &p : book.persons)
                f(p);
}

QList<QVariantMap> KVAddressManager::addressBooks() const
{
    QReadLocker lock(&m_lock);
    QList<QVariantMap> result;
    for (const Book &book : m_books)
        result.append({ { QStringLiteral("AddressBook"), book.folder },
            { QStringLiteral("AddressBookName"), book.name }, { QStringLiteral("AddressBookUID"), book.uid } });
    // With no filled book a "Local" one is offered, so the result is never empty. Its folder need
    // not exist, because createPerson makes it when the first card is written.
    if (result.isEmpty())
        result.append({ { QStringLiteral("AddressBook"), m_root + QLatin1Char('/') + kLocalBookName },
            { QStringLiteral("AddressBookName"), kLocalBookName }, { QStringLiteral("AddressBookUID"), QString() } });
    return result;
}

// Books of sources are missing here because addressBooks() lists the file books alone. The lock is
// taken in there, not here.
QStringList KVAddressManager::writableAdressBookNames() const
{
    QStringList names;
    for (const QVariantMap &book : addressBooks())
        names.append(book.value(QStringLiteral("AddressBookName")).toString());
    return names;
}

// Index lists are in order of insertion, which changes with updates; this sorts them by book, then
// file, then uid. Source books rank after the file books: with two file books the first source
// book gets position 2. Source persons have no file, so their uid decides. The caller must hold
// m_lock, since both book lists are read.
QList<KContacts::Addressee> KVAddressManager::inBookOrder(QVector<PersonPtr> persons) const
{
    QHash<QString, int> bookOrder;
    for (int i = 0; i < m_books.size(); ++i)
        bookOrder.insert(m_books[i].folder, i);
    for (int i = 0; i < m_sourceBooks.size(); ++i)
        bookOrder.insert(m_sourceBooks[i].folder, m_books.size() + i);
    std::sort(persons.begin(), persons.end(), [&](const PersonPtr &a, const PersonPtr &b) {
        const int ba = bookOrder.value(a->folder), bb = bookOrder.value(b->folder);
        if (ba != bb)
            return ba < bb;
        return a->file != b->file ? a->file < b->file : a->uid < b->uid;
    });
    QList<KContacts::Addressee> result;
    for (const PersonPtr &p : persons)
        result.append(p->card);
    return result;
}

QList<KContacts::Addressee> KVAddressManager::recordsMatchingSearchElement(const ABPhoneSearchElement &element) const
{
    // The index holds canonical forms of our numbering; another numbering needs the scan.
    if (element.numbering() != m_numbering || !m_useIndex)
        return recordsMatchingSearchElementByScan(element);
    // An empty canonical number finds nothing, as canonicalNumbersOf never puts an empty key into
    // the index. A single hit skips building the book order.
    QReadLocker lock(&m_lock);
    const auto it = m_index.constFind(element.canonicalNumber());
    if (it == m_index.cend())
        return {};
    if (it->size() == 1)
        return { it->first()->card };
    return inBookOrder(*it);
}

// Checks every person with the element's own numbering. This normalises their numbers anew for
// each search, which the index avoids.
QList<KContacts::Addressee> KVAddressManager::recordsMatchingSearchElementByScan(
    const ABPhoneSearchElement &element) const
{
    QReadLocker lock(&m_lock);
    QList<KContacts::Addressee> result;
    forEachPerson([&](const PersonPtr &p) {
        if (element.matchesRecord(p->card))
            result.append(p->card);
    });
    return result;
}

QList<KContacts::Addressee> KVAddressManager::recordsForString(const QString &text) const
{
    QReadLocker lock(&m_lock);
    QList<KContacts::Addressee> result;
    const std::function<QString(const KContacts::Addressee &)> fields[] = {
        [](const KContacts::Addressee &a) { return a.familyName(); },
        [](const KContacts::Addressee &a) { return a.givenName(); },
        [](const KContacts::Addressee &a) { return a.organization(); },
    };
    // The outer loop runs over the fields, so family name matches come first, then given names,
    // then organizations. A person who matches in two fields appears twice in the result.
    for (const auto &field : fields)
        forEachPerson([&](const PersonPtr &p) {
            if (!p->card.phoneNumbers().isEmpty() && startsWithIgnoringCase(field(p->card), text))
                result.append(p->card);
        });
    return result;
}

QList<KContacts::Addressee> KVAddressManager::personsWithPhoneNumbers() const
{
    QReadLocker lock(&m_lock);
    QList<KContacts::Addressee> result;
    forEachPerson([&](const PersonPtr &p) {
        if (!p->card.phoneNumbers().isEmpty())
            result.append(p->card);
    });
    return result;
}

KContacts::Addressee KVAddressManager::recordForUniqueId(const QString &uid) const
{
    QReadLocker lock(&m_lock);
    KContacts::Addressee found;
    forEachPerson([&](const PersonPtr &p) {
        // The first person with the uid wins; the isEmpty test keeps later ones from replacing it.
        if (found.isEmpty() && p->uid == uid)
            found = p->card;
    });
    return found;
}

// Looks in the file books alone, so a person from a source yields an empty string.
QString KVAddressManager::fileForUniqueId(const QString &uid) const
{
    QReadLocker lock(&m_lock);
    for (const Book &book : m_books)
        for (const PersonPtr &p : book.persons)
            if (p->uid == uid)
                return p->file;
    return QString();
}

QStringList KVAddressManager::uniqueIds() const
{
    QReadLocker lock(&m_lock);
    QStringList result;
    forEachPerson([&](const PersonPtr &p) { result.append(p->uid); });
    return result;
}

bool KVAddressManager::openPerson(const QString &uid) const
{
    // File and source are copied out under the lock, and the lock is released before outside code
    // runs. That code may take time or call back into this object.
    QString file;
    KVAddressSource *source = nullptr;
    {
        QReadLocker lock(&m_lock);
        forEachPerson([&](const PersonPtr &p) {
            if (p->uid == uid && !source && file.isEmpty()) {
                file = p->file;
                source = p->source;
            }
        });
    }
    if (source)
        return source->openPerson(uid);
    return !file.isEmpty() && QDesktopServices::openUrl(QUrl::fromLocalFile(file));
}

// --- other sources ---

void KVAddressManager::addSource(KVAddressSource *source)
{
    // Added and changed persons share one handler, because the uid lookup there decides between
    // inserting and replacing. The connections to removal and destruction matter for lifetime:
    // persons and books hold the plain source pointer, and it must not outlive the source.
    connect(source, &KVAddressSource::personsAdded, this,
        [this, source](const QString &book, const QList<KContacts::Addressee> &cards) {
            sourcePersonsArrived(source, book, cards);
        });
    connect(source, &KVAddressSource::personsChanged, this,
        [this, source](const QString &book, const QList<KContacts::Addressee> &cards) {
            sourcePersonsArrived(source, book, cards);
        });
    connect(source, &KVAddressSource::personsRemoved, this,
        [this, source](const QString &book, const QStringList &uids) { sourcePersonsRemoved(source, book, uids); });
    connect(source, &KVAddressSource::bookRemoved, this,
        [this, source](const QString &book) { sourceBookRemoved(source, book); });
    connect(source, &QObject::destroyed, this, &KVAddressManager::sourceGone);
}

QStringList KVAddressManager::canonicalNumbersOf(const KContacts::Addressee &card) const
{
    QStringList result;
    if (!m_numbering)
        return result;
    // A number that makes no canonical form (letters only, empty, garbage) is left out of the
    // index; the person's other numbers still find it.
    const auto phones = card.phoneNumbers();
    // Two spellings with the same canonical form give one entry, so a person is listed once under
    // each index key.
    for (const auto &phone : phones) {
        const QString canonical = m_numbering->normalizeTelephoneNumber(phone.number());
        if (!canonical.isEmpty() && !result.contains(canonical))
            result.append(canonical);
    }
    return result;
}

void KVAddressManager::sourcePersonsArrived(
    KVAddressSource *source, const QString &bookId, const QList<KContacts::Addressee> &cards)
{
    // The prefix keeps source books apart from file books, whose folder is an absolute path.
    const QString folder = QStringLiteral("source:") + bookId;
    QVector<PersonPtr> arrived;
    arrived.reserve(cards.size());
    for (const KContacts::Addressee &card : cards) {
        // The uid is the key for later changes and removals, so a card without one cannot be kept.
        if (card.uid().isEmpty())
            continue;
        auto person = std::make_shared<Person>();
        person->uid = card.uid();
        person->folder = folder;
        person->card = card;
        // Normalising happens before the write lock is taken, which keeps the locked part short.
        person->canonicalNumbers = canonicalNumbersOf(card);
        person->source = source;
        arrived.append(std::move(person));
    }
    if (arrived.isEmpty())
        return;
    QStringList inserted, updated;
    {
        QWriteLocker lock(&m_lock);
        auto book = std::find_if(m_sourceBooks.begin(), m_sourceBooks.end(),
            [&](const Book &b) { return b.source == source && b.folder == folder; });
        if (book == m_sourceBooks.end()) {
            Book fresh;
            fresh.folder = folder;
            fresh.name = bookId;
            fresh.uid = bookId;
            fresh.source = source;
            m_sourceBooks.append(std::move(fresh));
            book = m_sourceBooks.end() - 1;
        }
        // Maps uid to the place in persons, so a large batch needs no search through the book for
        // each card. If a batch holds a new uid twice, the first card is inserted and the second
        // replaces it, and the uid is reported in both lists.
        QHash<QString, int> &position = book->position;
        for (PersonPtr &person : arrived) {
            const auto it = position.constFind(person->uid);
            if (it == position.cend()) {
                position.insert(person->uid, book->persons.size());
                book->persons.append(person);
                inserted.append(person->uid);
            } else {
                // The old person must leave the index before being replaced, because its own
                // numbers tell which entries to remove.
                unindexPerson(book->persons[*it]);
                book->persons[*it] = person;
                updated.append(person->uid);
            }
            indexPerson(person);
        }
    }
    // Emitted after the write lock is released: a slot that queries the manager takes the read
    // lock and would block on it otherwise.
    Q_EMIT databaseChanged(inserted, updated, {});
}

void KVAddressManager::sourcePersonsRemoved(KVAddressSource *source, const QString &bookId, const QStringList &uids)
{
    const QString folder = QStringLiteral("source:") + bookId;
    const QSet<QString> gone(uids.cbegin(), uids.cend());
    QStringList deleted;
    {
        QWriteLocker lock(&m_lock);
        for (Book &book : m_sourceBooks) {
            if (book.source != source || book.folder != folder)
                continue;
            auto kept = std::remove_if(book.persons.begin(), book.persons.end(), [&](const PersonPtr &p) {
                if (!gone.contains(p->uid))
                    return false;
                unindexPerson(p);
                deleted.append(p->uid);
                return true;
            });
            book.persons.erase(kept, book.persons.end());
            // Removing a person shifts those behind it, so the positions are rebuilt: with A, B, C
            // and A removed, B moves from 1 to 0 and C from 2 to 1. A book left empty stays in the
            // list and is used again when persons arrive.
            book.position.clear();
            for (int i = 0; i < book.persons.size(); ++i)
                book.position.insert(book.persons[i]->uid, i);
        }
    }
    if (!deleted.isEmpty())
        Q_EMIT databaseChanged({}, {}, deleted);
}

// A null bookId stands for all books of the source, which is what sourceGone passes. An empty but
// non-null id is still compared as a name.
void KVAddressManager::sourceBookRemoved(const QObject *source, const QString &bookId)
{
    const QString folder = QStringLiteral("source:") + bookId;
    QStringList deleted;
    {
        QWriteLocker lock(&m_lock);
        for (auto it = m_sourceBooks.begin(); it != m_sourceBooks.end();) {
            if (static_cast<const QObject *>(it->source) != source || (!bookId.isNull() && it->folder != folder)) {
                ++it;
                continue;
            }
            for (const PersonPtr &p : qAsConst(it->persons)) {
                unindexPerson(p);
                deleted.append(p->uid);
            }
            it = m_sourceBooks.erase(it);
        }
    }
    if (!deleted.isEmpty())
        Q_EMIT databaseChanged({}, {}, deleted);
}

// The source is being destroyed: only its address is compared.
void KVAddressManager::sourceGone(QObject *source) { sourceBookRemoved(source, {}); }

// --- reading ---

KVAddressManager::PersonPtr KVAddressManager::readPerson(const QString &file, const QFileInfo &info) const
{
    // Only regular files: a FIFO or device named like a card would block or never end.
    if (!info.isFile() || info.size() > MaximumCardSize)
        return nullptr;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) {
        SOASLLogger::shared()->debug("Address card %@ unreadable: %@", file, f.errorString());
        return nullptr;
    }
    // The read is bounded as well, since the file may have grown after its size was checked.
    const QByteArray data = f.read(MaximumCardSize);
    if (!data.contains("BEGIN:VCARD") && !data.contains("begin:vcard")) {
        SOASLLogger::shared()->debug("Address card %@ is no vCard", file);
        return nullptr;
    }
    const auto cards = KContacts::VCardConverter().parseVCards(data);
    auto person = std::make_shared<Person>();
    // One person per file: the first card with content is taken and the others are ignored.
    for (const auto &card : cards) {
        if (!card.isEmpty()) {
            person->card = card;
            break;
        }
    }
    if (person->card.isEmpty())
        return nullptr;
    // Without a UID the file name serves: "fox.home.vcf" becomes "fox.home". Renaming such a file
    // therefore looks like one person deleted and another inserted.
    if (person->card.uid().isEmpty())
        person->card.setUid(info.completeBaseName());
    person->uid = person->card.uid();
    person->folder = info.absolutePath();
    person->file = file;
    // readBook compares size and time with the next listing to decide whether the file has to be
    // parsed again.
    person->size = info.size();
    person->modified = info.lastModified().toMSecsSinceEpoch();
    person->canonicalNumbers = canonicalNumbersOf(person->card);
    return person;
}

// Gives a book an id that survives restarts by keeping it in a file in the folder. A missing,
// unreadable or blank id file leads to a new random id, which counts only if it could be saved.
QString KVAddressManager::bookIdFor(const QString &folder) const
{
    QFile idFile(folder + QLatin1Char('/') + BookIdFileName);
    if (QFileInfo(idFile).isFile() && idFile.open(QIODevice::ReadOnly)) {
        const QString id = QString::fromUtf8(idFile.read(128)).trimmed();
        if (!id.isEmpty())
            return id;
    }
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    QSaveFile out(idFile.fileName());
    if (out.open(QIODevice::WriteOnly) && out.write(id.toUtf8()) > 0 && out.commit())
        return id;
    // A read-only book keeps an id derived from its place.
    return QUuid::createUuidV5(QUuid(), folder).toString(QUuid::WithoutBraces).toUpper();
}

// Unchanged files keep their Person object from the previous state. That saves parsing, and
// rescanFolders relies on it: the same pointer means the same content, a new pointer means a
// change.
KVAddressManager::Book KVAddressManager::readBook(const QString &folder, const Book *previous) const
{
    Book book;
    book.folder = folder;
    book.name = QFileInfo(folder).fileName();
    QHash<QString, PersonPtr> known;
    if (previous) {
        book.uid = previous->uid;
        for (const PersonPtr &p : previous->persons)
            known.insert(p->file, p);
    }
    const QFileInfoList files = QDir(folder).entryInfoList(
        { QStringLiteral("*.vcf"), QStringLiteral("*.vcard") }, QDir::Files | QDir::Readable, QDir::Name);
    for (const QFileInfo &info : files) {
        const QString file = info.absoluteFilePath();
        const PersonPtr old = known.value(file);
        // Size and modification time must both agree. A file that is new, or was unreadable
        // before, has no known entry and is read.
        if (old && old->size == info.size() && old->modified == info.lastModified().toMSecsSinceEpoch()) {
            book.persons.append(old);
            continue;
        }
        if (PersonPtr person = readPerson(file, info))
            book.persons.append(person);
    }
    // Asked for only when the folder holds a person, so no id file is written into folders without
    // cards.
    if (book.uid.isEmpty() && !book.persons.isEmpty())
        book.uid = bookIdFor(folder);
    return book;
}

// The caller must hold the write lock. A person's canonicalNumbers must stay as they are while it
// is indexed, because unindexPerson finds its entries through them.
void KVAddressManager::indexPerson(const PersonPtr &person)
{
    for (const QString &number : person->canonicalNumbers)
        m_index[number].append(person);
}

void KVAddressManager::unindexPerson(const PersonPtr &person)
{
    for (const QString &number : person->canonicalNumbers) {
        auto it = m_index.find(number);
        if (it == m_index.end())
            continue;
        it->removeAll(person);
        // Removing emptied lists keeps the rule that a key in the index has at least one person.
        if (it->isEmpty())
            m_index.erase(it);
    }
}

void KVAddressManager::rescan() { rescanFolders(true); }

// Reads the folders again and turns the difference to the old state into index changes and one
// signal. The slow file access runs without the write lock, so queries go on with the old books
// until the swap.
void KVAddressManager::rescanFolders(bool announce)
{
    QHash<QString, const Book *> previous;
    QVector<Book> oldBooks;
    {
        QReadLocker lock(&m_lock);
        // This copy also keeps the old persons alive for the comparison. The pointers in previous
        // lead into it, so it must not be changed below.
        oldBooks = m_books;
    }
    for (const Book &b : oldBooks)
        previous.insert(b.folder, &b);

    QVector<Book> books;
    const QFileInfoList folders
        = QDir(m_root).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Readable, QDir::Name);
    for (const QFileInfo &folder : folders) {
        Book book = readBook(folder.absoluteFilePath(), previous.value(folder.absoluteFilePath()));
        // Folders without a usable card do not count as books.
        if (!book.persons.isEmpty())
            books.append(std::move(book));
    }

    QHash<QString, PersonPtr> before, after;
    for (const Book &b : oldBooks)
        for (const PersonPtr &p : b.persons)
            before.insert(p->uid, p);
    for (const Book &b : books)
        for (const PersonPtr &p : b.persons)
            after.insert(p->uid, p);
    QStringList inserted, updated, deleted;
    {
        QWriteLocker lock(&m_lock);
        // Old persons go first: one that vanished or was read anew leaves the index, and the next
        // loop enters the replacements. An edited card has the same uid but a new pointer, so it
        // is reported as updated; an unchanged one touches neither the index nor the lists.
        for (auto it = before.cbegin(); it != before.cend(); ++it) {
            const PersonPtr now = after.value(it.key());
            if (!now)
                deleted.append(it.key());
            else if (now != it.value())
                updated.append(it.key());
            if (now != it.value())
                unindexPerson(it.value());
        }
        for (auto it = after.cbegin(); it != after.cend(); ++it) {
            const PersonPtr then = before.value(it.key());
            if (!then)
                inserted.append(it.key());
            if (then != it.value())
                indexPerson(it.value());
        }
        m_books = std::move(books);
    }
    // Takes the read lock itself, so it must come after the block that holds the write lock.
    watchFolders();
    if (announce && (!inserted.isEmpty() || !updated.isEmpty() || !deleted.isEmpty()))
        Q_EMIT databaseChanged(inserted, updated, deleted);
}

// The canonical forms in the index depend on the numbering rules, so all of them are rebuilt, for
// files and sources alike. Nothing is emitted, since the cards stay the same.
void KVAddressManager::numberingChanged()
{
    QWriteLocker lock(&m_lock);
    m_index.clear();
    for (QVector<Book> *books : { &m_books, &m_sourceBooks }) {
        for (Book &book : *books) {
            for (PersonPtr &p : book.persons) {
                // The person is copied and replaced, so holders of the old pointer see no change.
                // The copy keeps size and time, so the next rescan still recognises the file as
                // unchanged.
                auto copy = std::make_shared<Person>(*p);
                copy->canonicalNumbers = canonicalNumbersOf(copy->card);
                p = copy;
                indexPerson(p);
            }
        }
    }
}

// Runs after every rescan because QFileSystemWatcher drops a file that was removed or replaced,
// which is how many editors save. Such a path is then missing from the watched list and gets added
// again.
void KVAddressManager::watchFolders()
{
    QStringList wanted { m_root };
    const QFileInfoList folders = QDir(m_root).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &f : folders)
        wanted.append(f.absoluteFilePath());
    {
        QReadLocker lock(&m_lock);
        int cards = 0;
        for (const Book &book : m_books)
            cards += book.persons.size();
        // Above this limit the cards get no watches of their own, just the root and its folders,
        // which saves system resources.
        if (cards <= MaximumWatchedCards)
            for (const Book &book : m_books)
                for (const PersonPtr &p : book.persons)
                    wanted.append(p->file);
    }
    QStringList watchedList = m_watcher->directories() + m_watcher->files();
    const QSet<QString> watched(watchedList.cbegin(), watchedList.cend());
    QStringList added;
    // Paths already watched or gone by now are left out.
    for (const QString &w : wanted)
        if (!watched.contains(w) && QFileInfo::exists(w))
            added.append(w);
    if (!added.isEmpty())
        m_watcher->addPaths(added);
}

void KVAddressManager::postAddressBookChanged() { Q_EMIT addressBookChanged(); }

// --- writing ---

bool KVAddressManager::writeCard(const QString &file, const KContacts::Addressee &card) const
{
    const QByteArray data = KContacts::VCardConverter().createVCard(card, KContacts::VCardConverter::v3_0);
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(data) != data.size() || !out.commit()) {
        SOASLLogger::shared()->error("Address card %@ not written: %@", file, out.errorString());
        return false;
    }
    return true;
}

// Adds the number to a matching person of the chosen book or creates a new card, and returns the
// person's uid. An empty string means that no book could be chosen or the card could not be
// written.
QString KVAddressManager::createPerson(const QString &name, const QString &phoneNumber, const QString &addressBookName)
{
    const QList<QVariantMap> books = addressBooks();
    QString folder;
    for (const QVariantMap &book : books)
        if (book.value(QStringLiteral("AddressBookName")).toString() == addressBookName)
            folder = book.value(QStringLiteral("AddressBook")).toString();
    // An unknown book name is accepted when there is just one book, as the choice is then clear.
    // With several books the method gives up.
    if (folder.isEmpty() && books.size() == 1)
        folder = books.first().value(QStringLiteral("AddressBook")).toString();
    if (folder.isEmpty())
        return QString();

    const KContacts::PhoneNumber number(phoneNumber, KContacts::PhoneNumber::Work);
    const QString trimmed = name.trimmed();
    if (!trimmed.isEmpty()) {
        // Only the part before a comma is compared, so "Jo Fox, Sales" gives the words "Jo" and
        // "Fox".
        const QStringList words = trimmed.section(QLatin1Char(','), 0, 0).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        PersonPtr existing;
        if (!words.isEmpty()) {
            QReadLocker lock(&m_lock);
            for (const Book &book : m_books) {
                if (book.folder != folder)
                    continue;
                for (const PersonPtr &p : book.persons) {
                    const QString first = p->card.givenName(), last = p->card.familyName();
                    // Words match as prefixes. With two or more, the first must begin the given
                    // name and the last the family name, so "Jo Ann Fox" finds given name "Joan"
                    // with family name "Foxley". A single word may begin either name. The first
                    // match in the book is taken.
                    const bool match = words.size() >= 2
                        ? startsWithIgnoringCase(first, words.first()) && startsWithIgnoringCase(last, words.last())
                        : startsWithIgnoringCase(last, words.first()) || startsWithIgnoringCase(first, words.first());
                    if (match) {
                        existing = p;
                        break;
                    }
                }
            }
        }
        if (existing) {
            // The stored card is shared with the index, so a copy gets the number. The rescan then
            // brings the change in from the file.
            KContacts::Addressee card = existing->card;
            card.insertPhoneNumber(number);
            if (!writeCard(existing->file, card))
                return QString();
            rescanFolders(true);
            return existing->uid;
        }
    }

    KContacts::Addressee card;
    card.setUid(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    // The first word becomes the given name and the last the family name: "Jo Ann Fox" gives "Jo"
    // and "Fox". A single word is a given name, and an empty name leaves a card with just the
    // number.
    const QStringList parts = trimmed.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (!parts.isEmpty())
        card.setGivenName(parts.first());
    if (parts.size() > 1)
        card.setFamilyName(parts.last());
    if (!trimmed.isEmpty())
        card.setFormattedName(QStringList { card.givenName(), card.familyName() }.join(QLatin1Char(' ')).trimmed());
    card.insertPhoneNumber(number);
    // mkpath succeeds for an existing folder and creates the offered "Local" one on first use. The
    // fresh uid as file name avoids clashes with other cards.
    if (!QDir().mkpath(folder) || !writeCard(folder + QLatin1Char('/') + card.uid() + QStringLiteral(".vcf"), card))
        return QString();
    // Rescanning at once, without waiting for the watcher's delay, lets the caller find the person
    // as soon as this returns.
    rescanFolders(true);
    return card.uid();
}
