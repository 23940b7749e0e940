#pragma once

#include <QLabel>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QWidget>

class QToolButton;

// The floating window of a call or message panel: frameless, translucent, a dark rounded
// background with a light outline (it has to stand out on dark and light desktops alike),
// optional title bar with a close button, and a footer band for the buttons. It never
// takes the keyboard focus, so a call does not steal the user's typing.
//
// The layout (.ui) fills it; the controller listens to clicked() and closing().
class KVHUDPanel : public QWidget {
    Q_OBJECT
    // 0: no title bar and no close button.
    Q_PROPERTY(quint64 HUDStyleMask READ hudStyleMask WRITE setHUDStyleMask)
    // The band behind the buttons (call panels have one, message panels none).
    Q_PROPERTY(bool showsFooter READ showsFooter WRITE setShowsFooter)
public:
    static constexpr qreal CornerRadius = 6.0;
    static constexpr int TitleBarHeight = 19;
    static constexpr int FooterHeight = 30;
    static constexpr int DesignedHeight = 105;
    static constexpr int GrowthForLongNames = 16;
    static constexpr int CloseButtonSize = 13;
    static constexpr int CloseButtonX = 3;
    static constexpr qreal NameFontPointSize = 12.0;
    static constexpr int TitleInset = 86; // the kind of call, from both sides of the title bar
    static constexpr int TimeInset = 12; // the time, from the right edge
    static constexpr int DateToTimeGap = 20;
    static constexpr int KindToDateGap = 6;

    explicit KVHUDPanel(QWidget *parent = nullptr);
    ~KVHUDPanel() override;

    quint64 hudStyleMask() const { return m_hudStyleMask; }
    void setHUDStyleMask(quint64 mask);
    bool showsFooter() const { return m_showsFooter; }
    void setShowsFooter(bool shows);

    // The layout's name field: a name too long for it makes the panel grow once.
    QLabel *nameField() const { return m_name; }
    void setNameField(QLabel *name);
    // Grows the panel when the name field's text does not fit (called when the text changed).
    void fitName();

    QToolButton *closeButton() const { return m_closeButton; }
    // The panel's size when it was created (and after it grew).
    QSize designedSize() const { return m_frameSize; }
    void setDesignedSize(const QSize &size);

    // How the title bar shows a title: "<kind>@<date>@<time>" in three places, any other
    // title centred as a whole.
    struct TitleParts {
        bool split = false;
        QString kind, date, time, whole;
    };
    static TitleParts titleParts(const QString &title);

Q_SIGNALS:
    // A mouse button went down on the panel's background.
    void clicked();
    // The panel is about to close (by its close button, by the controller or the window system).
    void closing();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void drawTitle(QPainter &painter);

    quint64 m_hudStyleMask = 0;
    bool m_showsFooter = true;
    QToolButton *m_closeButton = nullptr;
    QPointer<QLabel> m_name;
    QSize m_frameSize;

    QPoint m_dragOffset;
    bool m_dragging = false;
};
