#pragma once

#include "KVSuggestionList.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QVector>

#include <memory>

class KVAddressManager;

// The call window's suggestions without scanning every person on each keystroke: the last
// names, first names and organisations of all persons with a phone number, case-folded and
// sorted, so that the persons a typed prefix finds are one binary search away; each person's
// record and its place in the sort order of "leanTitle" are prepared once.
//
// Answers exactly what KVSuggestion::suggestionsByScan() answers (same records, same order,
// a person once per name field it matched). Rebuilt on first use after the address books
// changed. Thread: main thread (the address manager's signals arrive there).
class KVSuggestionIndex : public QObject {
    Q_OBJECT
public:
    // addressManager: not owned, must outlive this.
    explicit KVSuggestionIndex(const KVAddressManager *addressManager, QObject *parent = nullptr);

    // The records are built when the list is asked for them.
    KVSuggestionList suggestionsForText(const QString &typed);
    // Builds the index now instead of on the next keystroke.
    void prepare();

private:
    struct Person {
        QVariantMap record; // without typed-text styling
        QString leanTitle, organisation;
        QString rowTitle, rowOrganisation; // the list row's two lines, plain
        QString foldedLeanTitle; // case and diacritics removed
        int rank = 0; // place of leanTitle in the collation order; equal titles share it
    };
    struct Key {
        QString folded; // case-folded name field
        int person; // index into *m_persons, which is book order
    };

    class Matches;
    void invalidate() { m_valid = false; }
    void rebuild();

    const KVAddressManager *const m_addressManager;
    bool m_valid = false;
    std::shared_ptr<const QVector<Person>> m_persons; // lists handed out keep theirs
    QVector<Key> m_keys[3]; // last name, first name, organisation: the searches in their order
};
