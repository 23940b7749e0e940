#pragma once

#include <QHash>
#include <QObject>
#include <QReadWriteLock>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QVector>

#include <KContacts/Addressee>

#include <atomic>
#include <memory>

class ABPhoneSearchElement;
class KVAddressSource;
class QFileInfo;
class QFileSystemWatcher;
class ZNTTelephoneNumbering;

// The user's address books: every folder below the root is a book (one .vcf per person),
// named after the folder, with a stable id kept in the folder (".orvanti-book-id"). Without
// any book that holds a person there is one book, "Local" (folder "Local", empty id).
//
// Persons are kept in memory with an index from canonical number to persons, so that a
// caller is matched without scanning every card. Folder changes (by this process or another)
// are picked up through file-system watching and announced with databaseChanged().
//
// Further sources (the desktop's address books, KVAddressSource) join the same index through
// addSource(): their books follow the folders' books in every answer, and their changes are
// announced with databaseChanged() like the folders'.
//
// Thread: created and changed on the main thread; the searches may run on any thread.
class KVAddressManager : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 MaximumCardSize = 8 * 1024 * 1024; // bytes; larger files are not cards
    // Cards edited in place only show through a watch on the file itself; inotify watches are
    // a per-user budget, so beyond this many cards only folder changes (new, removed, renamed
    // or atomically replaced cards) are seen.
    static constexpr int MaximumWatchedCards = 4096;
    static const QString BookIdFileName;

    // root: folder that holds the books (Paths::contactsFolder() for the client).
    // numbering: defines the canonical numbers of the index; not owned, must outlive this.
    KVAddressManager(const QString &root, const ZNTTelephoneNumbering *numbering, QObject *parent = nullptr);
    ~KVAddressManager() override;

    QString rootFolder() const { return m_root; }
    // Entries with "AddressBook" (the folder), "AddressBookName" and "AddressBookUID".
    QList<QVariantMap> addressBooks() const;
    QStringList writableAdressBookNames() const;

    // Persons matching the criterion, book after book, in each book's order.
    QList<KContacts::Addressee> recordsMatchingSearchElement(const ABPhoneSearchElement &element) const;
    // The same answer by testing every person (reference for the index).
    QList<KContacts::Addressee> recordsMatchingSearchElementByScan(const ABPhoneSearchElement &element) const;
    // Off: number searches test every person (to measure what the index saves).
    void setUseIndex(bool useIndex) { m_useIndex = useIndex; }
    // Persons with a phone number whose last name, then first name, then organisation begins
    // with the text (ignoring case); a person can appear once per search.
    QList<KContacts::Addressee> recordsForString(const QString &text) const;
    // Every person with a phone number, book after book (what suggestion indexes are built from).
    QList<KContacts::Addressee> personsWithPhoneNumbers() const;
    // Empty Addressee when no book has it.
    KContacts::Addressee recordForUniqueId(const QString &uid) const;
    // The card file of that person (absolute path); empty when no book has it.
    QString fileForUniqueId(const QString &uid) const;
    // Unique ids of every person.
    QStringList uniqueIds() const;

    // Indexes the source's persons from now on (not owned; its persons go with it).
    void addSource(KVAddressSource *source);
    // Opens the person in the program that owns it: the card file with the user's program for
    // vCards, a source's person through its source. False when no book has it or that failed.
    bool openPerson(const QString &uid) const;

    // Adds the number (work label) to the person the name finds in the named book, or to a
    // new person. Answers that person's unique id; empty when no book fits or the card could
    // not be written.
    QString createPerson(const QString &name, const QString &phoneNumber, const QString &addressBookName);

public Q_SLOTS:
    // Re-reads every book and announces what changed.
    void rescan();
    // Posts "AddressBookChanged" (after lookups dropped their stale entries).
    void postAddressBookChanged();

Q_SIGNALS:
    // Unique ids of persons that appeared, changed or went away.
    void databaseChanged(const QStringList &inserted, const QStringList &updated, const QStringList &deleted);
    // "AddressBookChanged"
    void addressBookChanged();

private:
    struct Person {
        QString uid;
        QString folder;
        QString file;
        qint64 size = 0;
        qint64 modified = 0;
        KContacts::Addressee card;
        QStringList canonicalNumbers;
        KVAddressSource *source = nullptr; // null for a card file
    };
    using PersonPtr = std::shared_ptr<const Person>;
    struct Book {
        QString folder, name, uid;
        QVector<PersonPtr> persons; // in file-name order (a source's: in arrival order)
        KVAddressSource *source = nullptr;
        QHash<QString, int> position; // a source's book: uid -> index in persons
    };

    void rescanFolders(bool announce);
    Book readBook(const QString &folder, const Book *previous) const;
    PersonPtr readPerson(const QString &file, const QFileInfo &info) const;
    QStringList canonicalNumbersOf(const KContacts::Addressee &card) const;
    template <typename F> void forEachPerson(F f) const;
    void sourcePersonsArrived(KVAddressSource *source, const QString &bookId, const QList<KContacts::Addressee> &cards);
    void sourcePersonsRemoved(KVAddressSource *source, const QString &bookId, const QStringList &uids);
    void sourceBookRemoved(const QObject *source, const QString &bookId);
    void sourceGone(QObject *source);
    void indexPerson(const PersonPtr &person);
    void unindexPerson(const PersonPtr &person);
    QList<KContacts::Addressee> inBookOrder(QVector<PersonPtr> persons) const;
    void numberingChanged();
    void watchFolders();
    Book *bookForName(const QString &name);
    bool writeCard(const QString &file, const KContacts::Addressee &card) const;
    QString bookIdFor(const QString &folder) const;

    const QString m_root;
    const ZNTTelephoneNumbering *const m_numbering;
    QFileSystemWatcher *m_watcher;
    std::atomic<bool> m_useIndex { true };

    mutable QReadWriteLock m_lock; // guards m_books and m_index
    QVector<Book> m_books; // only books holding persons, in folder-name order
    QVector<Book> m_sourceBooks; // the sources' books (folder: "source:" + their id), after m_books
    QHash<QString, QVector<PersonPtr>> m_index; // canonical number -> persons
};
