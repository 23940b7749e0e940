#pragma once

#include <QList>
#include <QVariantMap>

#include <memory>

// The suggestion records for one typed text, in display order. A list from the suggestion
// index builds each record when it is asked for, so that a short prefix matching thousands of
// persons costs no more than the rows the list shows; a list made from records just holds them.
// Copies share their data; a list stays valid after the index it came from was rebuilt.
// Thread: any, one list per thread at a time (copies are independent).
class KVSuggestionList {
public:
    class Source {
    public:
        virtual ~Source() = default;
        virtual int size() const = 0;
        virtual QVariantMap record(int row) const = 0;
    };

    KVSuggestionList() = default;
    KVSuggestionList(QList<QVariantMap> records);
    explicit KVSuggestionList(std::shared_ptr<const Source> source);

    int size() const { return m_source ? m_source->size() : 0; }
    bool isEmpty() const { return size() == 0; }
    // An empty map outside 0..size()-1.
    QVariantMap at(int row) const;
    QList<QVariantMap> toList() const;
    // This list followed by more records (the local list stays lazy).
    KVSuggestionList appended(QList<QVariantMap> more) const;

private:
    std::shared_ptr<const Source> m_source;
};
