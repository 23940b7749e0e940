#pragma once

#include "KVListEntry.h"

#include <QDate>
#include <QVector>
#include <QWidget>

class KVListStore;
namespace QtCharts {
class QChartView;
}

// Calls per day over the store period (answered, missed and outgoing, stacked) and the
// busiest hours of the day, from the call list in the store. Redrawn when shown and when the
// call list changes while it is shown.
class KVStatisticsView : public QWidget {
    Q_OBJECT
public:
    struct Day {
        QDate date;
        int answered = 0; // inbound, answered
        int missed = 0; // inbound, missed
        int outgoing = 0;
    };
    struct Statistics {
        QVector<Day> days; // first to last, one per day
        QVector<int> hours = QVector<int>(24, 0); // calls per local hour of the day
    };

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
    QtCharts::QChartView *m_daysView = nullptr;
    QtCharts::QChartView *m_hoursView = nullptr;
    bool m_dirty = true;
};
