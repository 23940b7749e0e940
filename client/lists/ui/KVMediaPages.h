#pragma once

#include "KVCallStatistics.h"

#include <QString>
#include <QWidget>

#include <functional>

// The list window's pages built on Qt Multimedia, Qt PDF and Qt Charts. They live in the module
// "orvanti-media", loaded when the list window first needs one of them, so that these libraries
// (and the sound system's) are not loaded at the client's start. The classes here are the
// module's interface: plain virtual calls, which need none of the client's symbols.

// A recording with play/pause, a position slider and the elapsed and total time.
class KVAudioPage : public QWidget {
public:
    using QWidget::QWidget;
    // False without a media back end.
    virtual bool canPlay() const = 0;
    virtual void play(const QString &path) = 0;
    virtual void stop() = 0;
    // The QMediaPlayer.
    virtual QObject *player() const = 0;

    // Called when the recording cannot be played.
    std::function<void()> failed;
    // The text of a duration in seconds.
    std::function<QString(qint64)> durationText;
};

// A PDF document, page by page, with zoom.
class KVDocumentPage : public QWidget {
public:
    using QWidget::QWidget;
    // False, showing nothing, for a file that is no readable document with pages.
    virtual bool load(const QString &path) = 0;
    virtual int pageCount() const = 0;
};

// Calls per day (answered, missed, outgoing, stacked) above the busiest hours of the day.
class KVStatisticsCharts : public QWidget {
public:
    using QWidget::QWidget;
    virtual void draw(const KVCallStatistics &statistics) = 0;
};

namespace KVMediaPages {
// Null with the loader's words in *problem when the module cannot be loaded.
KVAudioPage *createAudioPage(QWidget *parent, QString *problem);
KVDocumentPage *createDocumentPage(QWidget *parent, QString *problem);
KVStatisticsCharts *createStatisticsCharts(QWidget *parent, QString *problem);
} // namespace KVMediaPages
