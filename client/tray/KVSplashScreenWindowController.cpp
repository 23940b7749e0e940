/*
 * Builds a frameless panel with icon, name, version and notice, and runs it through show, hold,
 * fade and close. The widgets are built once in the constructor; showWindow centres the window and
 * starts a timer, whose handler starts an opacity animation, whose end emits closed. The event
 * loop drives all of this, so showWindow returns at once.
 */
#include "KVSplashScreenWindowController.h"

#include "KVStatusMenu.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QPropertyAnimation>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

KVSplashScreenWindowController::KVSplashScreenWindowController(QObject *parent)
    : QObject(parent)
    , m_window(new QWidget(
          nullptr, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::NoDropShadowWindowHint))
{
    // The window itself is transparent, so only the panel is painted and its rounded corners show
    // the desktop behind them.
    m_window->setAttribute(Qt::WA_TranslucentBackground);
    m_window->setObjectName(QStringLiteral("KVSplashScreenWindow"));
    m_window->setStyleSheet(QStringLiteral("#panel { background: rgba(31,58,95,235); border-radius: 14px; }"
                                           "QLabel { color: white; }"));
    auto *outer = new QVBoxLayout(m_window);
    auto *panel = new QWidget;
    panel->setObjectName(QStringLiteral("panel"));
    outer->addWidget(panel);
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(32, 24, 32, 24);
    auto *icon = new QLabel;
    icon->setPixmap(QIcon(QStringLiteral(":/tray/orvanti-client")).pixmap(72, 72));
    icon->setAlignment(Qt::AlignCenter);
    auto *name = new QLabel(qtTrId("AppForMac").arg(QCoreApplication::applicationName()));
    QFont big = name->font();
    // The name is 1.6 times the default size: 10 pt becomes 16 pt.
    big.setPointSizeF(big.pointSizeF() * 1.6);
    big.setBold(true);
    name->setFont(big);
    name->setAlignment(Qt::AlignCenter);
    auto *version = new QLabel(qtTrId("Version").arg(QCoreApplication::applicationVersion()));
    version->setAlignment(Qt::AlignCenter);
    auto *notice = new QLabel(qtTrId("HumanReadableCopyright"));
    notice->setAlignment(Qt::AlignCenter);
    layout->addWidget(icon);
    layout->addWidget(name);
    layout->addWidget(version);
    layout->addWidget(notice);
    // Gives the window its final size before it is first shown, which the centring in showWindow
    // relies on.
    m_window->adjustSize();
}

// The window has no parent widget, so it is deleted here; if it is already gone the QPointer is
// null and the delete does nothing.
KVSplashScreenWindowController::~KVSplashScreenWindowController() { delete m_window; }

void KVSplashScreenWindowController::showWindow()
{
    if (!m_window)
        return;
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect frame = m_window->frameGeometry();
        // On a free area of 1920x1040 at 0,0, a 400x240 window gets its top left corner at
        // 760,400.
        frame.moveCenter(screen->availableGeometry().center());
        m_window->move(frame.topLeft());
    }
    // An earlier fade leaves the opacity at 0, so it is restored before showing.
    m_window->setWindowOpacity(1.0);
    m_window->show();
    QTimer::singleShot(ShowMs, this, [this] {
        // A window hidden during the hold is not faded, and closed is not emitted for it.
        if (!m_window || !m_window->isVisible())
            return;
        m_fade = new QPropertyAnimation(m_window, "windowOpacity", this);
        m_fade->setDuration(FadeMs);
        m_fade->setStartValue(1.0);
        m_fade->setEndValue(0.0);
        connect(m_fade, &QPropertyAnimation::finished, this, [this] {
            // Receivers run before the window closes and may delete it, hence the check that
            // follows.
            Q_EMIT closed();
            if (m_window)
                m_window->close();
        });
        m_fade->start(QAbstractAnimation::DeleteWhenStopped);
    });
}
