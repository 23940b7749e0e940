#pragma once

#include <QDate>
#include <QVector>

// Calls per day and per hour of the day, as the list window's statistics draw them.
struct KVCallStatistics {
    struct Day {
        QDate date;
        int answered = 0; // inbound, answered
        int missed = 0; // inbound, missed
        int outgoing = 0;
    };
    QVector<Day> days; // first to last, one per day
    QVector<int> hours = QVector<int>(24, 0); // calls per local hour of the day
};
