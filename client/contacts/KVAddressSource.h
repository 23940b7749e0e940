#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <KContacts/Addressee>

// An address-book source besides the vCard folders (the desktop's address books): it hands its
// persons to KVAddressManager, which indexes them with the folders' persons, and announces every
// later change. A person's card uid is unique across every source (sources qualify their own
// ids); bookId names the source's book that holds it.
//
// Thread: main thread; the signals are emitted there.
class KVAddressSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Opens the person in the program that owns the source; false when it could not.
    virtual bool openPerson(const QString &uid) = 0;

Q_SIGNALS:
    void personsAdded(const QString &bookId, const QList<KContacts::Addressee> &persons);
    void personsChanged(const QString &bookId, const QList<KContacts::Addressee> &persons);
    void personsRemoved(const QString &bookId, const QStringList &uids);
    // The book is gone or no longer read: every person of it goes.
    void bookRemoved(const QString &bookId);
};
