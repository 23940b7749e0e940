#pragma once

#include "KVListKind.h"

#include <QString>
#include <QStringList>
#include <QVariantList>

// The content filter of a list view: the sub-list chosen in the source list (list-type filter)
// AND the words of the search field (search filter), as an SQL condition over the entry table
// with every value bound, never spliced into the text.
//
//   call list   1 incoming (INBOUND and ANSWERED), 2 outgoing, 3 missed (MISSED and INBOUND);
//               a word matches the description or the other party's number
//   voicemail   1 new (INBOX), 2 old, 3 private; a word matches the description or the caller
//   fax list    1 new, 2 old, 3 private, 4 sent; a word matches the description or displayNumber
//
// Words match case- and accent-insensitively anywhere in the text; several words must all match.
class KVListFilter {
public:
    explicit KVListFilter(KVListKind kind = KVListKind::Call)
        : m_kind(kind)
    {
    }

    KVListKind kind() const { return m_kind; }

    // Index 0 clears the list-type filter; an unknown index logs "unknown filter Id %@" and clears it.
    void setFilterIndex(int index);
    int filterIndex() const { return m_filterIndex; }
    bool hasListTypeFilter() const { return m_filterIndex != 0; }

    // The search field's text: trimmed; runs of blanks count as one; blank-separated words.
    void setSearchText(const QString &text);
    QStringList searchWords() const { return m_words; }
    bool hasSearchFilter() const { return !m_words.isEmpty(); }

    // The condition (empty: everything) and its bound values, in order.
    QString condition(QVariantList *values) const;

    // The list's largest sub-list index.
    static int maximumFilterIndex(KVListKind kind);

private:
    KVListKind m_kind;
    int m_filterIndex = 0;
    QStringList m_words;
};
