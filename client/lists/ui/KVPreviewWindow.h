#pragma once

#include <QPointer>
#include <QStringList>
#include <QWidget>

class QLabel;
class QMediaPlayer;
class QPdfDocument;
class QPdfView;
class QPushButton;
class QSlider;
class QStackedWidget;
class QTextBrowser;
class QToolButton;

// The preview of a list's files: recordings play (play, pause, position), fax documents show
// page by page with zoom, call detail pages show as HTML whose links are never followed.
// Several files are stepped through with the arrow buttons. What cannot be played or shown is
// said so, with the offer to open it in the user's default application; a recording the
// media back end cannot play at all opens there at once.
//
// Key presses that move the selection (arrows, page keys) and the space bar are handed to the
// list view through keyForwarded(), so the preview follows the table's selection.
class KVPreviewWindow : public QWidget {
    Q_OBJECT
public:
    enum class Page { Empty, Audio, Document, Html, Unreadable };
    Q_ENUM(Page)

    explicit KVPreviewWindow(QWidget *parent = nullptr);
    ~KVPreviewWindow() override;

    // Shows these files (the first one); the window comes to the front.
    void setItems(const QStringList &paths);
    QStringList items() const { return m_items; }
    int currentItem() const { return m_current; }
    QString currentPath() const { return m_current >= 0 ? m_items.value(m_current) : QString(); }
    void showItem(int index);

    Page page() const { return m_page; }
    QString message() const;
    int pageCount() const; // of the document shown; 0 for none
    QMediaPlayer *player() const { return m_player; }
    QPdfDocument *document() const { return m_document; }
    QTextBrowser *browser() const { return m_browser; }

    // Opens a file in the user's default application; false when none took it.
    static bool openInDefaultApplication(const QString &path);

Q_SIGNALS:
    void keyForwarded(int key, Qt::KeyboardModifiers modifiers);
    // A file could not be shown here (also when it went to the default application).
    void fileNotShown(const QString &path, const QString &message);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void showAudio(const QString &path);
    void showDocument(const QString &path);
    void showHtml(const QString &path);
    void showUnreadable(const QString &path, const QString &message);
    void updateNavigation();
    void updatePosition();

    QStringList m_items;
    int m_current = -1;
    Page m_page = Page::Empty;
    bool m_placed = false;
    QStackedWidget *m_stack = nullptr;
    QLabel *m_title = nullptr;
    QToolButton *m_previous = nullptr;
    QToolButton *m_next = nullptr;
    // Audio.
    QMediaPlayer *m_player = nullptr;
    QPushButton *m_play = nullptr;
    QSlider *m_position = nullptr;
    QLabel *m_time = nullptr;
    // Document.
    QPdfDocument *m_document = nullptr;
    QPdfView *m_pdfView = nullptr;
    QLabel *m_pages = nullptr;
    // HTML.
    QTextBrowser *m_browser = nullptr;
    // Unreadable.
    QLabel *m_message = nullptr;
    QPushButton *m_openDefault = nullptr;
};
