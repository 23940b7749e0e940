#include "KVStatisticsView.h"

#include "KVListController.h"
#include "KVListStore.h"
#include "RYPVocabulary.h"
#include "Settings.h"

#include <QBarSeries>
#include <QBarSet>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QImage>
#include <QLegend>
#include <QLocale>
#include <QStackedBarSeries>
#include <QVBoxLayout>
#include <QValueAxis>

using namespace QtCharts;

namespace {
// The chart's own light theme would stand as a white block in a dark window: background,
// texts and grid lines take the window's palette (the bars keep their colours).
void followPalette(QChart *chart, const QPalette &palette)
{
    chart->setBackgroundBrush(palette.color(QPalette::Base));
    chart->setBackgroundPen(Qt::NoPen);
    chart->setTitleBrush(palette.color(QPalette::Text));
    chart->legend()->setLabelColor(palette.color(QPalette::Text));
    const auto axes = chart->axes();
    for (QAbstractAxis *axis : axes) {
        axis->setLabelsColor(palette.color(QPalette::Text));
        axis->setLinePenColor(palette.color(QPalette::Mid));
        axis->setGridLineColor(palette.color(QPalette::Midlight));
    }
}

// The daily chart shows at most this many days back (a longer store period would be unreadable).
constexpr int MaximumDays = 366;
constexpr int DayLabels = 10; // date labels that fit below the days of a 960-pixel window
constexpr int DaysPerWeek = 7;
constexpr int HourLabelStep = 2;
constexpr qreal DayBarWidth = 0.85; // of a day: a gap keeps neighbouring days apart
// The saved image of a view not on screen.
constexpr int ImageWidth = 960;
constexpr int ImageHeight = 560;
} // namespace

KVStatisticsView::Statistics KVStatisticsView::compute(
    const QList<KVListEntry> &calls, const QDate &first, const QDate &last)
{
    Statistics s;
    if (!first.isValid() || !last.isValid() || first > last)
        return s;
    for (QDate d = first; d <= last; d = d.addDays(1))
        s.days.append(Day { d, 0, 0, 0 });
    for (const KVListEntry &call : calls) {
        const QDateTime local = call.time.toLocalTime();
        const qint64 i = first.daysTo(local.date());
        if (i < 0 || i >= s.days.size())
            continue;
        Day &day = s.days[int(i)];
        if (call.direction == KVCallListEntryDirectionOutbound)
            ++day.outgoing;
        else if (call.result == KVCallListEntryResultMissed)
            ++day.missed;
        else
            ++day.answered;
        ++s.hours[local.time().hour()];
    }
    return s;
}

KVStatisticsView::KVStatisticsView(KVListStore *store, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
{
    setObjectName(QStringLiteral("KVStatisticsView"));
    auto *layout = new QVBoxLayout(this);
    m_daysView = new QChartView(this);
    m_hoursView = new QChartView(this);
    m_daysView->setRenderHint(QPainter::Antialiasing);
    m_hoursView->setRenderHint(QPainter::Antialiasing);
    layout->addWidget(m_daysView, 3);
    layout->addWidget(m_hoursView, 2);
    connect(m_store, &KVListStore::entriesChanged, this, [this](KVListKind kind) {
        if (kind != KVListKind::Call)
            return;
        m_dirty = true;
        if (isVisible())
            refresh();
    });
}

void KVStatisticsView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_dirty)
        refresh();
}

void KVStatisticsView::refresh()
{
    m_dirty = false;
    const QDate today = QDate::currentDate();
    const qint64 months = Settings::client().value(QStringLiteral("StorePeriod")).toLongLong();
    QDate first = months > 0 && months < 1200 ? today.addMonths(-int(months)) : today.addDays(-MaximumDays);
    if (first.daysTo(today) > MaximumDays)
        first = today.addDays(-MaximumDays);
    // The days before the oldest stored call would only show empty bars.
    if (const std::optional<KVListEntry> oldest = m_store->oldestEntry(KVListKind::Call)) {
        const QDate oldestDay = oldest->time.toLocalTime().date();
        if (oldestDay > first && oldestDay <= today)
            first = oldestDay;
    }
    m_statistics = compute(m_store->entriesWhere(KVListKind::Call, QString(), {}), first, today);
    QFont small = font();
    small.setPointSizeF(small.pointSizeF() * 0.8);

    auto *answered = new QBarSet(qtTrId("StatisticsAnswered"));
    auto *missed = new QBarSet(qtTrId("StatisticsMissed"));
    auto *outgoing = new QBarSet(qtTrId("StatisticsOutgoing"));
    answered->setColor(QColor(0x5c, 0x8a, 0x3a));
    missed->setColor(QColor(0xc6, 0x28, 0x28));
    outgoing->setColor(QColor(0x3b, 0x6e, 0xa5));
    const QLocale locale;
    int busiestDay = 0;
    for (const Day &d : qAsConst(m_statistics.days)) {
        *answered << d.answered;
        *missed << d.missed;
        *outgoing << d.outgoing;
        busiestDay = qMax(busiestDay, d.answered + d.missed + d.outgoing);
    }
    auto *daySeries = new QStackedBarSeries;
    daySeries->append(answered);
    daySeries->append(missed);
    daySeries->append(outgoing);
    daySeries->setBarWidth(DayBarWidth);
    auto *dayChart = new QChart;
    dayChart->setTitle(qtTrId("StatisticsPerDay"));
    dayChart->addSeries(daySeries);
    // Days are labelled level with their bars, at most DayLabels of them: every day of a short
    // period, else every week (or every few weeks) from the last day back.
    const int dayCount = m_statistics.days.size();
    int step = 1;
    if (dayCount > DayLabels)
        step = DaysPerWeek * ((dayCount + DaysPerWeek * DayLabels - 1) / (DaysPerWeek * DayLabels));
    auto *dayAxis = new QCategoryAxis;
    dayAxis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    dayAxis->setRange(-0.5, dayCount - 0.5);
    dayAxis->setStartValue(-0.5);
    for (int i = (dayCount - 1) % step; i < dayCount; i += step)
        dayAxis->append(locale.toString(m_statistics.days.at(i).date, QLocale::NarrowFormat), i);
    dayAxis->setGridLineVisible(false);
    dayAxis->setLabelsFont(small);
    auto *dayValues = new QValueAxis;
    dayValues->setRange(0, qMax(1, busiestDay));
    dayValues->applyNiceNumbers();
    dayValues->setLabelFormat(QStringLiteral("%d"));
    dayValues->setLabelsFont(small);
    dayChart->addAxis(dayAxis, Qt::AlignBottom);
    dayChart->addAxis(dayValues, Qt::AlignLeft);
    daySeries->attachAxis(dayAxis);
    daySeries->attachAxis(dayValues);
    dayChart->legend()->setAlignment(Qt::AlignTop);
    followPalette(dayChart, palette());
    QChart *oldDays = m_daysView->chart();
    m_daysView->setChart(dayChart);
    delete oldDays;

    auto *hourSet = new QBarSet(qtTrId("StatisticsCalls"));
    hourSet->setColor(QColor(0x3b, 0x6e, 0xa5));
    int busiestHour = 0;
    for (int h = 0; h < 24; ++h) {
        *hourSet << m_statistics.hours.at(h);
        busiestHour = qMax(busiestHour, m_statistics.hours.at(h));
    }
    auto *hourSeries = new QBarSeries;
    hourSeries->append(hourSet);
    auto *hourChart = new QChart;
    hourChart->setTitle(qtTrId("StatisticsBusiestHours"));
    hourChart->addSeries(hourSeries);
    // Every other hour is labelled, level with its bar: 24 labels do not fit a narrow window.
    auto *hourAxis = new QCategoryAxis;
    hourAxis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    hourAxis->setRange(-0.5, 23.5);
    hourAxis->setStartValue(-0.5);
    for (int h = 0; h < 24; h += HourLabelStep)
        hourAxis->append(QString::number(h), h);
    hourAxis->setGridLineVisible(false);
    hourAxis->setLabelsFont(small);
    auto *hourValues = new QValueAxis;
    hourValues->setRange(0, qMax(1, busiestHour));
    hourValues->applyNiceNumbers();
    hourValues->setLabelFormat(QStringLiteral("%d"));
    hourValues->setLabelsFont(small);
    hourChart->addAxis(hourAxis, Qt::AlignBottom);
    hourChart->addAxis(hourValues, Qt::AlignLeft);
    hourSeries->attachAxis(hourAxis);
    hourSeries->attachAxis(hourValues);
    hourChart->legend()->hide();
    followPalette(hourChart, palette());
    QChart *oldHours = m_hoursView->chart();
    m_hoursView->setChart(hourChart);
    delete oldHours;
}

bool KVStatisticsView::saveCharts(const QString &path)
{
    if (m_dirty)
        refresh();
    // Both charts one above the other, as the view lays them out, on a white ground.
    const QSize size = isVisible() ? this->size() : QSize(ImageWidth, ImageHeight);
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::white);
    if (!isVisible())
        resize(size);
    render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image.save(path, "PNG");
}
