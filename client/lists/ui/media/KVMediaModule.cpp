// The module "orvanti-media": the list window's pages on Qt Multimedia, Qt PDF and Qt Charts.
#include "KVMediaPages.h"

#include <QBarSeries>
#include <QBarSet>
#include <QBoxLayout>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QLabel>
#include <QLegend>
#include <QLocale>
#include <QMediaPlayer>
#include <QPdfDocument>
#include <QPdfPageNavigation>
#include <QPdfView>
#include <QPushButton>
#include <QSlider>
#include <QStackedBarSeries>
#include <QStyle>
#include <QToolButton>
#include <QUrl>
#include <QValueAxis>

using namespace QtCharts;

namespace {

// Factor of one zoom click: 1.0 goes to 1.25, then to 1.5625, and a click the other way divides by
// the same step.
constexpr double ZoomStep = 1.25;

// Plays one local file at a time. The widgets do not track playback themselves: the button and the
// slider send commands to the player, and the player's signals bring the icon, the slider and the
// time label up to date.
class AudioPage : public KVAudioPage {
public:
    explicit AudioPage(QWidget *parent)
        : KVAudioPage(parent)
    {
        auto *layout = new QHBoxLayout(this);
        m_play = new QPushButton(this);
        m_play->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
        m_play->setAccessibleName(qtTrId("PreviewPlay"));
        m_position = new QSlider(Qt::Horizontal, this);
        m_position->setAccessibleName(qtTrId("PreviewPosition"));
        m_time = new QLabel(this);
        layout->addWidget(m_play);
        layout->addWidget(m_position, 1);
        layout->addWidget(m_time);
        m_player = new QMediaPlayer(this);
        connect(m_play, &QPushButton::clicked, this, [this] {
            if (m_player->state() == QMediaPlayer::PlayingState)
                m_player->pause();
            else
                m_player->play();
        });
        // The icon follows the player's state and not the click, so it also turns back to "play"
        // when the recording ends or stop() is called.
        connect(m_player, &QMediaPlayer::stateChanged, this, [this](QMediaPlayer::State state) {
            m_play->setIcon(style()->standardIcon(
                state == QMediaPlayer::PlayingState ? QStyle::SP_MediaPause : QStyle::SP_MediaPlay));
        });
        connect(m_player, &QMediaPlayer::durationChanged, this, [this] { updatePosition(); });
        connect(m_player, &QMediaPlayer::positionChanged, this, [this] { updatePosition(); });
        // sliderMoved comes only from the user's dragging. The setValue() calls in
        // updatePosition() do not emit it, so playback progress never turns into a seek.
        connect(m_position, &QSlider::sliderMoved, this, [this](int ms) { m_player->setPosition(ms); });
        connect(m_player, QOverload<QMediaPlayer::Error>::of(&QMediaPlayer::error), this, [this](QMediaPlayer::Error) {
            if (failed)
                failed();
        });
    }
    // Stops while the child widgets still exist, because the handlers of the player's signals
    // write to the button, the slider and the label.
    ~AudioPage() override { m_player->stop(); }

    bool canPlay() const override { return m_player->availability() == QMultimedia::Available; }
    void play(const QString &path) override
    {
        m_position->setValue(0);
        m_player->setMedia(QUrl::fromLocalFile(path));
        m_player->play();
    }
    void stop() override { m_player->stop(); }
    QObject *player() const override { return m_player; }

private:
    void updatePosition()
    {
        // Player times are in milliseconds and the slider uses them as they are; durationText gets
        // whole seconds, so a position of 65400 is passed as 65.
        const qint64 duration = m_player->duration();
        m_position->setRange(0, int(duration));
        // While the user holds the handle, playback must not pull it away from under the mouse.
        if (!m_position->isSliderDown())
            m_position->setValue(int(m_player->position()));
        // The callback is optional: until one is set, the time label stays as it is.
        if (durationText)
            m_time->setText(
                durationText(m_player->position() / 1000) + QStringLiteral(" / ") + durationText(duration / 1000));
    }

    QMediaPlayer *m_player = nullptr;
    QPushButton *m_play = nullptr;
    QSlider *m_position = nullptr;
    QLabel *m_time = nullptr;
};

// Shows a PDF with all pages in one scrolling view. The document object lives as long as the page
// and is reloaded for each file, so the view stays bound to it.
class DocumentPage : public KVDocumentPage {
public:
    explicit DocumentPage(QWidget *parent)
        : KVDocumentPage(parent)
    {
        auto *layout = new QVBoxLayout(this);
        auto *bar = new QHBoxLayout;
        auto *zoomOut = new QToolButton(this);
        zoomOut->setText(QStringLiteral("−"));
        zoomOut->setAccessibleName(qtTrId("PreviewZoomOut"));
        auto *zoomIn = new QToolButton(this);
        zoomIn->setText(QStringLiteral("+"));
        zoomIn->setAccessibleName(qtTrId("PreviewZoomIn"));
        auto *zoomFit = new QToolButton(this);
        zoomFit->setText(qtTrId("PreviewFitWidth"));
        m_pages = new QLabel(this);
        bar->addWidget(zoomOut);
        bar->addWidget(zoomIn);
        bar->addWidget(zoomFit);
        bar->addStretch(1);
        bar->addWidget(m_pages);
        layout->addLayout(bar);
        m_document = new QPdfDocument(this);
        m_view = new QPdfView(this);
        m_view->setDocument(m_document);
        m_view->setPageMode(QPdfView::MultiPage);
        m_view->setZoomMode(QPdfView::FitToWidth);
        layout->addWidget(m_view, 1);
        connect(zoomIn, &QToolButton::clicked, this, [this] {
            // The view applies the zoom factor only in CustomZoom mode, so fit-to-width has to be
            // left for the click to have an effect.
            m_view->setZoomMode(QPdfView::CustomZoom);
            m_view->setZoomFactor(m_view->zoomFactor() * ZoomStep);
        });
        connect(zoomOut, &QToolButton::clicked, this, [this] {
            m_view->setZoomMode(QPdfView::CustomZoom);
            m_view->setZoomFactor(m_view->zoomFactor() / ZoomStep);
        });
        connect(zoomFit, &QToolButton::clicked, this, [this] { m_view->setZoomMode(QPdfView::FitToWidth); });
        // Page numbers from the navigation start at 0, the label's at 1.
        connect(m_view->pageNavigation(), &QPdfPageNavigation::currentPageChanged, this,
            [this](int page) { m_pages->setText(qtTrId("PreviewPageOf").arg(page + 1).arg(m_document->pageCount())); });
    }

    bool load(const QString &path) override
    {
        m_document->close();
        const QPdfDocument::DocumentError error = m_document->load(path);
        // A document that loads but has no pages counts as a failure too. Closing it leaves the
        // page empty, so pageCount() does not report on a rejected file.
        if (error != QPdfDocument::NoError || m_document->pageCount() <= 0) {
            m_document->close();
            return false;
        }
        m_view->pageNavigation()->setCurrentPage(0);
        // Set by hand because currentPageChanged is not emitted when the navigation already stands
        // at page 0, which would leave the previous file's page count in the label.
        m_pages->setText(qtTrId("PreviewPageOf").arg(1).arg(m_document->pageCount()));
        return true;
    }
    int pageCount() const override { return m_document->pageCount(); }

private:
    QPdfDocument *m_document = nullptr;
    QPdfView *m_view = nullptr;
    QLabel *m_pages = nullptr;
};

// The daily chart labels at most this many days.
constexpr int DayLabels = 10; // date labels that fit below the days of a 960-pixel window
constexpr int DaysPerWeek = 7;
constexpr int HourLabelStep = 2;
constexpr qreal DayBarWidth = 0.85; // of a day: a gap keeps neighbouring days apart

// The chart's own light theme would stand as a white block in a dark window: background,
// texts and grid lines take the window's palette (the bars keep their colours).
void followPalette(QChart *chart, const QPalette &palette)
{
    chart->setBackgroundBrush(palette.color(QPalette::Base));
    chart->setBackgroundPen(Qt::NoPen);
    chart->setTitleBrush(palette.color(QPalette::Text));
    chart->legend()->setLabelColor(palette.color(QPalette::Text));
    // Only axes already attached to the chart are reached, so this has to run after addAxes(). The
    // colours are copied: a later palette change shows at the next draw().
    const auto axes = chart->axes();
    for (QAbstractAxis *axis : axes) {
        axis->setLabelsColor(palette.color(QPalette::Text));
        axis->setLinePenColor(palette.color(QPalette::Mid));
        axis->setGridLineColor(palette.color(QPalette::Midlight));
    }
}

// Below the bars, the labels level with the bars they name (bar i at i); at the left, the
// counts up to the busiest bar.
void addAxes(QChart *chart, QAbstractBarSeries *series, int bars, const QList<QPair<QString, int>> &labels, int busiest,
    const QFont &small)
{
    auto *axis = new QCategoryAxis;
    axis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    // Half a bar of room at each end: three bars stand at 0, 1 and 2 in a range from -0.5 to 2.5.
    // The start value matches the range, so that a first label at 0 lies above it.
    axis->setRange(-0.5, bars - 0.5);
    axis->setStartValue(-0.5);
    // QCategoryAxis ignores a label that is already there or whose value does not rise, so the
    // labels must be distinct and in ascending order.
    for (const auto &label : labels)
        axis->append(label.first, label.second);
    axis->setGridLineVisible(false);
    axis->setLabelsFont(small);
    auto *values = new QValueAxis;
    // At least 1, so that a period without calls still gets an axis with some height.
    values->setRange(0, qMax(1, busiest));
    values->applyNiceNumbers();
    values->setLabelFormat(QStringLiteral("%d"));
    values->setLabelsFont(small);
    // An axis can be attached to a series only once both belong to the same chart: the caller adds
    // the series first, and the axes are added here before attaching. The chart then owns the
    // axes.
    chart->addAxis(axis, Qt::AlignBottom);
    chart->addAxis(values, Qt::AlignLeft);
    series->attachAxis(axis);
    series->attachAxis(values);
}

// Two charts, one above the other, sharing the height 3 to 2. Each draw() builds both anew from
// the statistics, so nothing of an earlier period has to be cleared.
class StatisticsCharts : public KVStatisticsCharts {
public:
    explicit StatisticsCharts(QWidget *parent)
        : KVStatisticsCharts(parent)
    {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        m_daysView = new QChartView(this);
        m_hoursView = new QChartView(this);
        m_daysView->setRenderHint(QPainter::Antialiasing);
        m_hoursView->setRenderHint(QPainter::Antialiasing);
        layout->addWidget(m_daysView, 3);
        layout->addWidget(m_hoursView, 2);
    }

    void draw(const KVCallStatistics &statistics) override
    {
        QFont small = font();
        small.setPointSizeF(small.pointSizeF() * 0.8);
        replace(m_daysView, dayChart(statistics, small));
        replace(m_hoursView, hourChart(statistics, small));
    }

private:
    static void replace(QChartView *view, QChart *chart)
    {
        // setChart() hands the previous chart back to the caller, so it is fetched first and
        // deleted once the view no longer uses it. On the first draw this is the empty chart the
        // view made itself.
        QChart *old = view->chart();
        view->setChart(chart);
        delete old;
    }

    QChart *dayChart(const KVCallStatistics &statistics, const QFont &small) const
    {
        auto *answered = new QBarSet(qtTrId("StatisticsAnswered"));
        auto *missed = new QBarSet(qtTrId("StatisticsMissed"));
        auto *outgoing = new QBarSet(qtTrId("StatisticsOutgoing"));
        answered->setColor(QColor(0x5c, 0x8a, 0x3a));
        missed->setColor(QColor(0xc6, 0x28, 0x28));
        outgoing->setColor(QColor(0x3b, 0x6e, 0xa5));
        const QLocale locale;
        int busiestDay = 0;
        for (const KVCallStatistics::Day &d : statistics.days) {
            *answered << d.answered;
            *missed << d.missed;
            *outgoing << d.outgoing;
            // The three bars are stacked, so the axis must reach their sum: 3 answered, 2 missed
            // and 4 outgoing calls need a height of 9.
            busiestDay = qMax(busiestDay, d.answered + d.missed + d.outgoing);
        }
        auto *series = new QStackedBarSeries;
        series->append(answered);
        series->append(missed);
        series->append(outgoing);
        series->setBarWidth(DayBarWidth);
        auto *chart = new QChart;
        chart->setTitle(qtTrId("StatisticsPerDay"));
        chart->addSeries(series);
        // Days are labelled level with their bars, at most DayLabels of them: every day of a
        // short period, else every week (or every few weeks) from the last day back.
        const int dayCount = statistics.days.size();
        // The division rounds up to whole weeks. 31 days give 7 * (100 / 70) = 7, and 90 days give
        // 7 * (159 / 70) = 14.
        int step = 1;
        if (dayCount > DayLabels)
            step = DaysPerWeek * ((dayCount + DaysPerWeek * DayLabels - 1) / (DaysPerWeek * DayLabels));
        QList<QPair<QString, int>> labels;
        // The remainder picks the first index so that the last day always gets a label: 31 days at
        // step 7 start at 30 % 7 = 2 and label 2, 9, 16, 23 and 30. Without days the loop adds
        // nothing.
        for (int i = (dayCount - 1) % step; i < dayCount; i += step)
            labels.append({ locale.toString(statistics.days.at(i).date, QLocale::NarrowFormat), i });
        addAxes(chart, series, dayCount, labels, busiestDay, small);
        chart->legend()->setAlignment(Qt::AlignTop);
        followPalette(chart, palette());
        return chart;
    }

    QChart *hourChart(const KVCallStatistics &statistics, const QFont &small) const
    {
        auto *set = new QBarSet(qtTrId("StatisticsCalls"));
        set->setColor(QColor(0x3b, 0x6e, 0xa5));
        int busiestHour = 0;
        // Reads hours 0 to 23, so the statistics must hold an entry for each, also for hours
        // without calls.
        for (int h = 0; h < 24; ++h) {
            *set << statistics.hours.at(h);
            busiestHour = qMax(busiestHour, statistics.hours.at(h));
        }
        auto *series = new QBarSeries;
        series->append(set);
        auto *chart = new QChart;
        chart->setTitle(qtTrId("StatisticsBusiestHours"));
        chart->addSeries(series);
        // Every other hour is labelled, level with its bar: 24 labels do not fit a narrow window.
        QList<QPair<QString, int>> labels;
        for (int h = 0; h < 24; h += HourLabelStep)
            labels.append({ QString::number(h), h });
        addAxes(chart, series, 24, labels, busiestHour, small);
        chart->legend()->hide();
        followPalette(chart, palette());
        return chart;
    }

    QChartView *m_daysView = nullptr;
    QChartView *m_hoursView = nullptr;
};

} // namespace

// The C linkage of these factories keeps their names unmangled, so they can be looked up by name
// in the built library. The parent, when given, owns the new widget.
extern "C" Q_DECL_EXPORT KVAudioPage *orvantiCreateAudioPage(QWidget *parent) { return new AudioPage(parent); }

extern "C" Q_DECL_EXPORT KVDocumentPage *orvantiCreateDocumentPage(QWidget *parent) { return new DocumentPage(parent); }

extern "C" Q_DECL_EXPORT KVStatisticsCharts *orvantiCreateStatisticsCharts(QWidget *parent)
{
    return new StatisticsCharts(parent);
}
