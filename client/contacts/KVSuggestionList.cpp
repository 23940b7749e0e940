/*
 * Serves suggestion records by row from a shared, read-only source: a plain list, or an earlier
 * list with more records behind it. A joined source passes row requests on to the list it wraps,
 * so joining builds no records.
 */
#include "KVSuggestionList.h"

namespace {
class Records : public KVSuggestionList::Source {
public:
    explicit Records(QList<QVariantMap> records)
        : m_records(std::move(records))
    {
    }
    int size() const override { return m_records.size(); }
    QVariantMap record(int row) const override { return m_records.at(row); }

private:
    const QList<QVariantMap> m_records;
};

class Joined : public KVSuggestionList::Source {
public:
    Joined(KVSuggestionList first, QList<QVariantMap> more)
        : m_first(std::move(first))
        , m_more(std::move(more))
    {
    }
    int size() const override { return m_first.size() + m_more.size(); }
    QVariantMap record(int row) const override
    {
        // Rows past the first list count from its end: with 3 records in front, row 4 is record 1
        // of the added ones.
        return row < m_first.size() ? m_first.at(row) : m_more.at(row - m_first.size());
    }

private:
    const KVSuggestionList m_first;
    const QList<QVariantMap> m_more;
};
} // namespace

KVSuggestionList::KVSuggestionList(QList<QVariantMap> records)
    : m_source(std::make_shared<Records>(std::move(records)))
{
}

KVSuggestionList::KVSuggestionList(std::shared_ptr<const Source> source)
    : m_source(std::move(source))
{
}

QVariantMap KVSuggestionList::at(int row) const
{
    // The sources above do not check the row, so the test belongs here; a list without a source
    // has size 0 and never reaches the pointer.
    return row >= 0 && row < size() ? m_source->record(row) : QVariantMap();
}

QList<QVariantMap> KVSuggestionList::toList() const
{
    QList<QVariantMap> result;
    const int n = size();
    result.reserve(n);
    for (int i = 0; i < n; ++i)
        result.append(m_source->record(i));
    return result;
}

KVSuggestionList KVSuggestionList::appended(QList<QVariantMap> more) const
{
    if (more.isEmpty())
        return *this;
    return KVSuggestionList(std::make_shared<Joined>(*this, std::move(more)));
}
