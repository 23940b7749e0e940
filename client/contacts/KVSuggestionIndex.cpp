/*
 * Answers typed text with matching persons from the address books, using sorted key lists instead
 * of scanning each card. The index is built on first need after a change and holds three lists,
 * for family name, given name and organisation, whose keys point into one vector of persons. A
 * search collects the prefix hits from each list, removes duplicates and orders them by title
 * match and collation rank. The result shares the person vector, so it stays usable when the index
 * is rebuilt.
 */
#include "KVSuggestionIndex.h"

#include "KVAddressManager.h"
#include "KVSuggestionRecord.h"
#include "ZNTPerson.h"

#include <QCollator>

#include <algorithm>
#include <numeric>

using namespace KVSuggestion;

KVSuggestionIndex::KVSuggestionIndex(const KVAddressManager *addressManager, QObject *parent)
    : QObject(parent)
    , m_addressManager(addressManager)
{
    connect(addressManager, &KVAddressManager::databaseChanged, this, &KVSuggestionIndex::invalidate);
}

void KVSuggestionIndex::prepare()
{
    if (!m_valid)
        rebuild();
}

void KVSuggestionIndex::rebuild()
{
    const auto cards = m_addressManager->personsWithPhoneNumbers();
    // A new vector is filled rather than the old one changed, because earlier results may still
    // read from the old one.
    auto persons = std::make_shared<QVector<Person>>();
    persons->reserve(cards.size());
    for (auto &k : m_keys)
        k.clear();
    for (const auto &card : cards) {
        Person p;
        p.record = baseRecord(card);
        p.leanTitle = p.record.value(kSuggestionLeanTitle).toString();
        p.organisation = card.organization();
        p.rowTitle = rowTitle(card);
        p.rowOrganisation = rowOrganisation(card);
        p.foldedLeanTitle = foldedForPrefix(p.leanTitle);
        // Taken before the person is appended, so it equals the position the person will have.
        // Keys and ranks rely on that position.
        const int index = persons->size();
        // Folded the way a case-insensitive "begins with" compares (simple case folding).
        m_keys[0].append({ card.familyName().toCaseFolded(), index });
        m_keys[1].append({ card.givenName().toCaseFolded(), index });
        m_keys[2].append({ p.organisation.toCaseFolded(), index });
        persons->append(std::move(p));
    }
    for (auto &keys : m_keys)
        std::sort(keys.begin(), keys.end(), [](const Key &a, const Key &b) {
            // Must stay the same plain comparison that the binary search in suggestionsForText()
            // uses; a locale-aware order here would make it miss entries.
            const int c = QString::compare(a.folded, b.folded);
            return c != 0 ? c < 0 : a.person < b.person;
        });

    QCollator collator;
    // Collation keys are computed once per person, which spares the sort a full locale comparison
    // at each step.
    std::vector<QCollatorSortKey> sortKeys;
    sortKeys.reserve(size_t(persons->size()));
    for (const Person &p : qAsConst(*persons))
        sortKeys.push_back(collator.sortKey(p.leanTitle));
    std::vector<int> order(size_t(persons->size()));
    std::iota(order.begin(), order.end(), 0);
    std::sort(
        order.begin(), order.end(), [&](int a, int b) { return sortKeys[size_t(a)].compare(sortKeys[size_t(b)]) < 0; });
    // Titles that collate equally share a rank: "Abel", "Abel", "Beck" get 0, 0, 1. The shared
    // rank lets the stable sort of the hits keep their found order.
    int rank = 0;
    for (size_t i = 0; i < order.size(); ++i) {
        if (i > 0 && sortKeys[size_t(order[i - 1])].compare(sortKeys[size_t(order[i])]) != 0)
            ++rank;
        (*persons)[order[i]].rank = rank;
    }
    m_persons = std::move(persons);
    m_valid = true;
}

// Hits of one typed text over a snapshot of the persons; records are styled on demand.
class KVSuggestionIndex::Matches : public KVSuggestionList::Source {
public:
    Matches(std::shared_ptr<const QVector<Person>> persons, std::vector<int> hits, QString typed)
        : m_persons(std::move(persons))
        , m_hits(std::move(hits))
        , m_typed(std::move(typed))
    {
    }
    int size() const override { return int(m_hits.size()); }
    // Styles a copy, so the typed text's highlighting never enters the shared person. The row must
    // lie between 0 and size() - 1.
    QVariantMap record(int row) const override
    {
        const Person &p = m_persons->at(m_hits[size_t(row)]);
        QVariantMap record = p.record;
        record.insert(kSuggestionTitle, styledText(p.rowTitle, m_typed));
        record.insert(kSuggestionOrganisation, styledText(p.rowOrganisation, m_typed));
        return record;
    }

private:
    const std::shared_ptr<const QVector<Person>> m_persons;
    const std::vector<int> m_hits;
    const QString m_typed;
};

KVSuggestionList KVSuggestionIndex::suggestionsForText(const QString &typed)
{
    // An empty text would be a prefix of every key and so propose everyone.
    if (typed.isEmpty())
        return KVSuggestionList();
    prepare();
    const QString folded = typed.toCaseFolded();
    struct Hit {
        int person;
        bool prefixMatch;
    };
    const QVector<Person> &persons = *m_persons;
    std::vector<Hit> hits;
    const QString foldedPrefix = foldedForPrefix(typed);
    for (const auto &keys : m_keys) {
        const size_t first = hits.size();
        // Keys with a common prefix lie next to each other in sorted order. For "mu" among
        // "maier", "muster", "mutz", "nagel", the search starts at "muster" and the loop stops at
        // "nagel".
        auto it = std::lower_bound(keys.begin(), keys.end(), folded,
            [](const Key &k, const QString &t) { return QString::compare(k.folded, t) < 0; });
        for (; it != keys.end() && it->folded.startsWith(folded); ++it)
            hits.push_back({ it->person, false });
        // Each search lists persons in book order, like the address manager does.
        std::sort(
            hits.begin() + long(first), hits.end(), [](const Hit &a, const Hit &b) { return a.person < b.person; });
    }
    // A person found by several names is proposed once, where the first search found it.
    std::vector<bool> seen(size_t(persons.size()), false);
    // The predicate captures the flags by reference, so copies made by the algorithm share them.
    // remove_if keeps the remaining hits in order, which the stable sort relies on for ties.
    hits.erase(std::remove_if(hits.begin(), hits.end(),
                   [&seen](const Hit &h) {
                       if (seen[size_t(h.person)])
                           return true;
                       seen[size_t(h.person)] = true;
                       return false;
                   }),
        hits.end());
    for (Hit &h : hits)
        h.prefixMatch = persons.at(h.person).foldedLeanTitle.startsWith(foldedPrefix);
    // Persons whose title begins with the typed text come first, then the rank decides. With "mu",
    // "Muster, Erika" precedes "Abel, Jan" found through the organisation "Mutz", although Abel
    // collates earlier.
    std::stable_sort(hits.begin(), hits.end(), [&persons](const Hit &a, const Hit &b) {
        if (a.prefixMatch != b.prefixMatch)
            return a.prefixMatch;
        return persons.at(a.person).rank < persons.at(b.person).rank;
    });

    std::vector<int> order;
    order.reserve(hits.size());
    for (const Hit &h : hits)
        order.push_back(h.person);
    // The hits are positions in exactly this vector, so both are handed over together.
    return KVSuggestionList(std::make_shared<Matches>(m_persons, std::move(order), typed));
}
