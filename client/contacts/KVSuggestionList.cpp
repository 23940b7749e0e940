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
