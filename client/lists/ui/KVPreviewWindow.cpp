#include "KVPreviewWindow.h"

#include "KVDurationValueTransformer.h"
#include "SOASLLogger.h"

#include <QBoxLayout>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFileInfo>
#include <QLabel>
#include <QMediaPlayer>
#include <QPdfDocument>
#include <QPdfPageNavigation>
#include <QPdfView>
#include <QPushButton>
#include <QSlider>
#include <QStackedWidget>
#include <QStyle>
#include <QTextBrowser>
#include <QToolButton>
#include <QUrl>

namespace {
constexpr double ZoomStep = 1.25;
constexpr int PreviewWidth = 640;
constexpr int PreviewHeight = 560;
} // namespace

KVPreviewWindow::KVPreviewWindow(QWidget *parent)
    : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("KVPreviewWindow"));
    setWindowTitle(qtTrId("PreviewTitle"));
    resize(PreviewWidth, PreviewHeight);
    auto *layout = new QVBoxLayout(this);
    auto *top = new QHBoxLayout;
    m_previous = new QToolButton(this);
    m_previous->setArrowType(Qt::LeftArrow);
    m_next = new QToolButton(this);
    m_next->setArrowType(Qt::RightArrow);
    m_title = new QLabel(this);
    m_title->setTextFormat(Qt::PlainText);
    top->addWidget(m_previous);
    top->addWidget(m_next);
    top->addWidget(m_title, 1);
    layout->addLayout(top);
    connect(m_previous, &QToolButton::clicked, this, [this] { showItem(m_current - 1); });
    connect(m_next, &QToolButton::clicked, this, [this] { showItem(m_current + 1); });

    m_stack = new QStackedWidget(this);
    layout->addWidget(m_stack, 1);
    m_stack->addWidget(new QWidget(m_stack)); // Empty

    // Audio: play/pause, position slider, elapsed and total time.
    auto *audio = new QWidget(m_stack);
    auto *audioLayout = new QHBoxLayout(audio);
    m_play = new QPushButton(audio);
    m_play->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
    m_position = new QSlider(Qt::Horizontal, audio);
    m_time = new QLabel(audio);
    audioLayout->addWidget(m_play);
    audioLayout->addWidget(m_position, 1);
    audioLayout->addWidget(m_time);
    m_stack->addWidget(audio);
    m_player = new QMediaPlayer(this);
    connect(m_play, &QPushButton::clicked, this, [this] {
        if (m_player->state() == QMediaPlayer::PlayingState)
            m_player->pause();
        else
            m_player->play();
    });
    connect(m_player, &QMediaPlayer::stateChanged, this, [this](QMediaPlayer::State state) {
        m_play->setIcon(
            style()->standardIcon(state == QMediaPlayer::PlayingState ? QStyle::SP_MediaPause : QStyle::SP_MediaPlay));
    });
    connect(m_player, &QMediaPlayer::durationChanged, this, &KVPreviewWindow::updatePosition);
    connect(m_player, &QMediaPlayer::positionChanged, this, &KVPreviewWindow::updatePosition);
    connect(m_position, &QSlider::sliderMoved, this, [this](int ms) { m_player->setPosition(ms); });
    connect(m_player, QOverload<QMediaPlayer::Error>::of(&QMediaPlayer::error), this, [this](QMediaPlayer::Error) {
        if (m_page == Page::Audio)
            showUnreadable(currentPath(), qtTrId("PreviewCannotPlay"));
    });

    // Document: pages, zoom.
    auto *doc = new QWidget(m_stack);
    auto *docLayout = new QVBoxLayout(doc);
    auto *docBar = new QHBoxLayout;
    auto *zoomOut = new QToolButton(doc);
    zoomOut->setText(QStringLiteral("−"));
    auto *zoomIn = new QToolButton(doc);
    zoomIn->setText(QStringLiteral("+"));
    auto *zoomFit = new QToolButton(doc);
    zoomFit->setText(qtTrId("PreviewFitWidth"));
    m_pages = new QLabel(doc);
    docBar->addWidget(zoomOut);
    docBar->addWidget(zoomIn);
    docBar->addWidget(zoomFit);
    docBar->addStretch(1);
    docBar->addWidget(m_pages);
    docLayout->addLayout(docBar);
    m_document = new QPdfDocument(this);
    m_pdfView = new QPdfView(doc);
    m_pdfView->setDocument(m_document);
    m_pdfView->setPageMode(QPdfView::MultiPage);
    m_pdfView->setZoomMode(QPdfView::FitToWidth);
    docLayout->addWidget(m_pdfView, 1);
    m_stack->addWidget(doc);
    connect(zoomIn, &QToolButton::clicked, this, [this] {
        m_pdfView->setZoomMode(QPdfView::CustomZoom);
        m_pdfView->setZoomFactor(m_pdfView->zoomFactor() * ZoomStep);
    });
    connect(zoomOut, &QToolButton::clicked, this, [this] {
        m_pdfView->setZoomMode(QPdfView::CustomZoom);
        m_pdfView->setZoomFactor(m_pdfView->zoomFactor() / ZoomStep);
    });
    connect(zoomFit, &QToolButton::clicked, this, [this] { m_pdfView->setZoomMode(QPdfView::FitToWidth); });
    connect(m_pdfView->pageNavigation(), &QPdfPageNavigation::currentPageChanged, this,
        [this](int page) { m_pages->setText(qtTrId("PreviewPageOf").arg(page + 1).arg(m_document->pageCount())); });

    // HTML: the call detail pages; nothing in them is followed or run.
    m_browser = new QTextBrowser(m_stack);
    m_browser->setOpenLinks(false);
    m_browser->setOpenExternalLinks(false);
    m_stack->addWidget(m_browser);

    // Unreadable: what went wrong and the way out.
    auto *bad = new QWidget(m_stack);
    auto *badLayout = new QVBoxLayout(bad);
    m_message = new QLabel(bad);
    m_message->setTextFormat(Qt::PlainText);
    m_message->setWordWrap(true);
    m_message->setAlignment(Qt::AlignCenter);
    m_openDefault = new QPushButton(qtTrId("PreviewOpenDefault"), bad);
    badLayout->addStretch(1);
    badLayout->addWidget(m_message);
    badLayout->addWidget(m_openDefault, 0, Qt::AlignHCenter);
    badLayout->addStretch(1);
    m_stack->addWidget(bad);
    connect(m_openDefault, &QPushButton::clicked, this, [this] { openInDefaultApplication(currentPath()); });
    updateNavigation();
}

KVPreviewWindow::~KVPreviewWindow() { m_player->stop(); }

bool KVPreviewWindow::openInDefaultApplication(const QString &path)
{
    if (path.isEmpty())
        return false;
    const bool opened = QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    if (!opened)
        SOASLLogger::shared()->error("Cannot open %@ in the default application", path);
    return opened;
}

void KVPreviewWindow::setItems(const QStringList &paths)
{
    const QString shown = currentPath();
    m_items = paths;
    const int keep = m_items.indexOf(shown);
    m_current = -1;
    showItem(keep >= 0 ? keep : 0);
    if (!isVisible()) {
        // Over the middle of the list window the first time; where the user left it later.
        if (!m_placed && parentWidget()) {
            const QRect frame = parentWidget()->window()->frameGeometry();
            move(frame.center() - QPoint(width() / 2, height() / 2) + QPoint(frame.width() / 4, 0));
            m_placed = true;
        }
        show();
    }
    raise();
}

void KVPreviewWindow::showItem(int index)
{
    if (index < 0 || index >= m_items.size()) {
        updateNavigation();
        return;
    }
    if (index == m_current && m_page != Page::Empty) {
        updateNavigation();
        return;
    }
    m_current = index;
    m_player->stop();
    const QString path = m_items.at(index);
    m_title->setText(QFileInfo(path).fileName());
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("pdf"))
        showDocument(path);
    else if (suffix == QLatin1String("html") || suffix == QLatin1String("htm"))
        showHtml(path);
    else
        showAudio(path);
    updateNavigation();
}

void KVPreviewWindow::showAudio(const QString &path)
{
    if (m_player->availability() != QMultimedia::Available) {
        // No media back end: the user's player gets the recording.
        openInDefaultApplication(path);
        showUnreadable(path, qtTrId("PreviewCannotPlay"));
        return;
    }
    m_page = Page::Audio;
    m_stack->setCurrentIndex(int(Page::Audio));
    m_position->setValue(0);
    m_player->setMedia(QUrl::fromLocalFile(path));
    m_player->play();
}

void KVPreviewWindow::showDocument(const QString &path)
{
    m_document->close();
    const QPdfDocument::DocumentError error = m_document->load(path);
    if (error != QPdfDocument::NoError || m_document->pageCount() <= 0) {
        m_document->close();
        showUnreadable(path, qtTrId("PreviewCannotShow"));
        return;
    }
    m_page = Page::Document;
    m_stack->setCurrentIndex(int(Page::Document));
    m_pdfView->pageNavigation()->setCurrentPage(0);
    m_pages->setText(qtTrId("PreviewPageOf").arg(1).arg(m_document->pageCount()));
}

void KVPreviewWindow::showHtml(const QString &path)
{
    m_page = Page::Html;
    m_stack->setCurrentIndex(int(Page::Html));
    m_browser->clear();
    m_browser->setSource(QUrl::fromLocalFile(path), QTextDocument::HtmlResource);
}

void KVPreviewWindow::showUnreadable(const QString &path, const QString &message)
{
    m_player->stop();
    m_page = Page::Unreadable;
    m_message->setText(message + QLatin1Char('\n') + QFileInfo(path).fileName());
    m_stack->setCurrentIndex(int(Page::Unreadable));
    Q_EMIT fileNotShown(path, message);
}

QString KVPreviewWindow::message() const { return m_page == Page::Unreadable ? m_message->text() : QString(); }

int KVPreviewWindow::pageCount() const { return m_page == Page::Document ? m_document->pageCount() : 0; }

void KVPreviewWindow::updateNavigation()
{
    m_previous->setVisible(m_items.size() > 1);
    m_next->setVisible(m_items.size() > 1);
    m_previous->setEnabled(m_current > 0);
    m_next->setEnabled(m_current >= 0 && m_current + 1 < m_items.size());
}

void KVPreviewWindow::updatePosition()
{
    const qint64 duration = m_player->duration();
    m_position->setRange(0, int(duration));
    if (!m_position->isSliderDown())
        m_position->setValue(int(m_player->position()));
    m_time->setText(KVDurationValueTransformer::transformedValue(m_player->position() / 1000).toString()
        + QStringLiteral(" / ") + KVDurationValueTransformer::transformedValue(duration / 1000).toString());
}

void KVPreviewWindow::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_Space:
        Q_EMIT keyForwarded(event->key(), event->modifiers());
        event->accept();
        return;
    case Qt::Key_Escape:
        close();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void KVPreviewWindow::closeEvent(QCloseEvent *event)
{
    m_player->stop();
    QWidget::closeEvent(event);
}
