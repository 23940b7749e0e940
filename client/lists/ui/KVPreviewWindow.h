#pragma once

#include <QPointer>
#include <QStringList>
#include <QWidget>

class KVAudioPage;
class KVDocumentPage;
class QLabel;
class QPushButton;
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
    // The QMediaPlayer of the recordings; null without the media module.
    QObject *player() const;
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

    QStringList m_items;
    int m_current = -1;
    Page m_page = Page::Empty;
    bool m_placed = false;
    QStackedWidget *m_stack = nullptr;
    QLabel *m_title = nullptr;
    QToolButton *m_previous = nullptr;
    QToolButton *m_next = nullptr;
    KVAudioPage *m_audio = nullptr;
    KVDocumentPage *m_documentPage = nullptr;
    // HTML.
    QTextBrowser *m_browser = nullptr;
    // Unreadable.
    QLabel *m_message = nullptr;
    QPushButton *m_openDefault = nullptr;
};
