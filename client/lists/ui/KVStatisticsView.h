#pragma once

#include "KVCallStatistics.h"
#include "KVListEntry.h"

#include <QWidget>

class KVListStore;
class KVStatisticsCharts;

// Calls per day over the store period (answered, missed and outgoing, stacked) and the
// busiest hours of the day, from the call list in the store. Redrawn when shown and when the
// call list changes while it is shown.
class KVStatisticsView : public QWidget {
    Q_OBJECT
public:
    using Day = KVCallStatistics::Day;
    using Statistics = KVCallStatistics;

    // Counts the calls (local time) from `first` to `last`; calls outside are left out.
    static Statistics compute(const QList<KVListEntry> &calls, const QDate &first, const QDate &last);

    explicit KVStatisticsView(KVListStore *store, QWidget *parent = nullptr);

    // The figures drawn last.
    const Statistics &statistics() const { return m_statistics; }
    // Saves both charts, as drawn now, in one PNG image; false when it could not be written.
    bool saveCharts(const QString &path);

public Q_SLOTS:
    void refresh();

protected:
    void showEvent(QShowEvent *event) override;

private:
    KVListStore *const m_store;
    Statistics m_statistics;
    // Made when first drawn: the charts' module loads then (see KVMediaPages).
    KVStatisticsCharts *m_charts = nullptr;
    bool m_chartsTried = false;
    bool m_dirty = true;
};
