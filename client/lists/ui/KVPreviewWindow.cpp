/*
 * Steps through a list of files and shows each on one page of a stack, chosen by the file's
 * suffix. setItems() replaces the list and calls showItem(), which stops the playback, sets the
 * title and hands the path to showAudio(), showDocument() or showHtml(). A recording or document
 * that cannot be presented ends in showUnreadable(), which emits fileNotShown(). m_page records
 * the page shown and has to agree with the stack's index.
 */
#include "KVPreviewWindow.h"

#include "KVDurationValueTransformer.h"
#include "KVMediaPages.h"
#include "SOASLLogger.h"

#include <QBoxLayout>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTextBrowser>
#include <QToolButton>
#include <QUrl>

namespace {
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
    // The pages must be added in the order of the Page enum, whose values serve as stack indexes:
    // this one is 0, audio 1, document 2, HTML 3 and unreadable 4.
    m_stack->addWidget(new QWidget(m_stack)); // Empty

    // Audio and documents: pages of the media module (see KVMediaPages); a placeholder where
    // the module cannot be loaded, whose files then open in the user's programs.
    QString problem;
    m_audio = KVMediaPages::createAudioPage(m_stack, &problem);
    if (m_audio) {
        m_audio->durationText
            = [](qint64 seconds) { return KVDurationValueTransformer::transformedValue(seconds).toString(); };
        // A failure may be reported when the user has already moved on to a document; the check
        // keeps it from replacing what is shown now.
        m_audio->failed = [this] {
            if (m_page == Page::Audio)
                showUnreadable(currentPath(), qtTrId("PreviewCannotPlay"));
        };
        m_stack->addWidget(m_audio);
    } else {
        // The empty widget takes index 1, so that the document page still gets index 2.
        m_stack->addWidget(new QWidget(m_stack));
    }
    m_documentPage = KVMediaPages::createDocumentPage(m_stack, &problem);
    m_stack->addWidget(m_documentPage ? static_cast<QWidget *>(m_documentPage) : new QWidget(m_stack));
    if (!m_audio || !m_documentPage)
        SOASLLogger::shared()->error("The preview plays and shows no files itself: %@", problem);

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

// The audio page is a child widget, deleted only by the base class after this body has run, so it
// can still be stopped here.
KVPreviewWindow::~KVPreviewWindow()
{
    if (m_audio)
        m_audio->stop();
}

QObject *KVPreviewWindow::player() const { return m_audio ? m_audio->player() : nullptr; }

bool KVPreviewWindow::openInDefaultApplication(const QString &path)
{
    if (path.isEmpty())
        return false;
    const bool opened = QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    if (!opened)
        SOASLLogger::shared()->error("Cannot open %@ in the default application", path);
    return opened;
}

// The file shown before stays the current one if the new list has it, else the first is taken:
// with b shown, the list a, b, c starts at index 1.
void KVPreviewWindow::setItems(const QStringList &paths)
{
    // Read before m_items is replaced, since currentPath() looks up m_current in the old list.
    const QString shown = currentPath();
    m_items = paths;
    const int keep = m_items.indexOf(shown);
    // No valid index equals -1, so showItem() does not return early and loads the file again, even
    // when it is the same one.
    m_current = -1;
    showItem(keep >= 0 ? keep : 0);
    if (!isVisible()) {
        // Over the middle of the list window the first time; where the user left it later.
        if (!m_placed && parentWidget()) {
            const QRect frame = parentWidget()->window()->frameGeometry();
            // Centred on the frame, then moved right by a quarter of its width: for a frame 1200
            // wide with its centre at x = 600, a preview 640 wide goes to 600 - 320 + 300 = 580.
            move(frame.center() - QPoint(width() / 2, height() / 2) + QPoint(frame.width() / 4, 0));
            m_placed = true;
        }
        show();
    }
    raise();
}

// An index out of range changes nothing but the arrows' state, so the buttons can pass m_current -
// 1 or + 1 without a check.
void KVPreviewWindow::showItem(int index)
{
    if (index < 0 || index >= m_items.size()) {
        updateNavigation();
        return;
    }
    // Keeps a recording that is playing from being stopped and started over when its own index is
    // asked for again.
    if (index == m_current && m_page != Page::Empty) {
        updateNavigation();
        return;
    }
    m_current = index;
    // Needed before any change of page, or the recording would go on behind a document.
    if (m_audio)
        m_audio->stop();
    const QString path = m_items.at(index);
    m_title->setText(QFileInfo(path).fileName());
    // Lower case, so that "FAX.PDF" counts as a document too. A suffix not named below, or none at
    // all, is treated as a recording.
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
    if (!m_audio || !m_audio->canPlay()) {
        // No media back end: the user's player gets the recording.
        openInDefaultApplication(path);
        // Shown even when the other program took the file, so that the page of the file before
        // does not stay up under the new title.
        showUnreadable(path, qtTrId("PreviewCannotPlay"));
        return;
    }
    // Set before play(): the failed callback acts only while m_page is Audio, so a failure
    // reported from within play() would otherwise be lost.
    m_page = Page::Audio;
    m_stack->setCurrentIndex(int(Page::Audio));
    m_audio->play(path);
}

void KVPreviewWindow::showDocument(const QString &path)
{
    // Loading comes before the switch of pages, so a document that fails goes straight to the
    // unreadable page.
    if (!m_documentPage || !m_documentPage->load(path)) {
        showUnreadable(path, qtTrId("PreviewCannotShow"));
        return;
    }
    m_page = Page::Document;
    m_stack->setCurrentIndex(int(Page::Document));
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
    if (m_audio)
        m_audio->stop();
    m_page = Page::Unreadable;
    m_message->setText(message + QLatin1Char('\n') + QFileInfo(path).fileName());
    m_stack->setCurrentIndex(int(Page::Unreadable));
    // Emitted last, so that a directly connected slot already finds page() and message()
    // describing this failure.
    Q_EMIT fileNotShown(path, message);
}

QString KVPreviewWindow::message() const { return m_page == Page::Unreadable ? m_message->text() : QString(); }

// m_page becomes Document only after a successful load(), so m_documentPage cannot be null in that
// branch.
int KVPreviewWindow::pageCount() const { return m_page == Page::Document ? m_documentPage->pageCount() : 0; }

// With three files and m_current at 1 both arrows work; at 2 the next one is off, as 2 + 1 < 3 is
// false. At -1 both are off.
void KVPreviewWindow::updateNavigation()
{
    m_previous->setVisible(m_items.size() > 1);
    m_next->setVisible(m_items.size() > 1);
    m_previous->setEnabled(m_current > 0);
    m_next->setEnabled(m_current >= 0 && m_current + 1 < m_items.size());
}

// Gets only the keys that the focused child widget leaves unhandled. Escape goes through close()
// and so through closeEvent(), which ends the playback.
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

// Closing merely hides the window, as it is not set to be deleted on close; without the stop a
// recording would still be heard.
void KVPreviewWindow::closeEvent(QCloseEvent *event)
{
    if (m_audio)
        m_audio->stop();
    QWidget::closeEvent(event);
}
