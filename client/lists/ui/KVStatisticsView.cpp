/*
 * Counts the stored calls per day and per hour and hands the figures to the charts. A change in
 * the call list only marks the figures stale; refresh() then runs at once while the view is
 * visible, otherwise when it is next shown or an image is saved. refresh() settles the range of
 * days, has compute() count the calls in it, creates the charts on its first run and draws them.
 */
#include "KVStatisticsView.h"

#include "KVListController.h"
#include "KVListStore.h"
#include "KVMediaPages.h"
#include "RYPVocabulary.h"
#include "SOASLLogger.h"
#include "Settings.h"

#include <QImage>
#include <QLabel>
#include <QVBoxLayout>

namespace {
// The daily chart shows at most this many days back (a longer store period would be unreadable).
constexpr int MaximumDays = 366;
// The saved image of a view not on screen.
constexpr int ImageWidth = 960;
constexpr int ImageHeight = 560;
} // namespace

KVStatisticsView::Statistics KVStatisticsView::compute(
    const QList<KVListEntry> &calls, const QDate &first, const QDate &last)
{
    Statistics s;
    // An invalid or reversed range gives figures without a single day.
    if (!first.isValid() || !last.isValid() || first > last)
        return s;
    for (QDate d = first; d <= last; d = d.addDays(1))
        s.days.append(Day { d, 0, 0, 0 });
    for (const KVListEntry &call : calls) {
        const QDateTime local = call.time.toLocalTime();
        // The distance from the first day is also the index in s.days, which has one element per
        // date. With a range starting on 1 March, a call on 4 March gives 3; a call before the
        // start gives a negative number and is skipped.
        const qint64 i = first.daysTo(local.date());
        if (i < 0 || i >= s.days.size())
            continue;
        Day &day = s.days[int(i)];
        // The direction is tested first, so an outgoing call counts as outgoing whatever its
        // result.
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
    new QVBoxLayout(this);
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
    // Periods of 1 to 1199 months are used as they are; zero, negative or larger values fall back
    // to 366 days. A period of 24 months passes here and is cut to 366 days by the next check.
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
    // Creation is tried once only. After a failure the message label stays, and later runs just
    // update the figures.
    if (!m_chartsTried) {
        m_chartsTried = true;
        QString problem;
        m_charts = KVMediaPages::createStatisticsCharts(this, &problem);
        if (m_charts) {
            layout()->addWidget(m_charts);
        } else {
            SOASLLogger::shared()->error("The call statistics cannot be drawn: %@", problem);
            auto *message = new QLabel(qtTrId("StatisticsUnavailable").arg(problem), this);
            message->setWordWrap(true);
            message->setAlignment(Qt::AlignCenter);
            layout()->addWidget(message);
        }
    }
    if (m_charts)
        m_charts->draw(m_statistics);
}

bool KVStatisticsView::saveCharts(const QString &path)
{
    if (m_dirty)
        refresh();
    // Both charts one above the other, as the view lays them out, on a white ground.
    const QSize size = isVisible() ? this->size() : QSize(ImageWidth, ImageHeight);
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::white);
    // A hidden view is given the size of the image, so that the charts are drawn to fill it.
    if (!isVisible())
        resize(size);
    render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image.save(path, "PNG");
}
