#pragma once

#include <QObject>
#include <QPointer>
#include <QPropertyAnimation>
#include <QWidget>

// The splash window: borderless and floating, centred, fully shown for a second, then
// fading out over three seconds without blocking; at the end it says so (closed) and closes.
class KVSplashScreenWindowController : public QObject {
    Q_OBJECT
public:
    static constexpr int ShowMs = 1000;
    static constexpr int FadeMs = 3000;

    explicit KVSplashScreenWindowController(QObject *parent = nullptr);
    ~KVSplashScreenWindowController() override;

    QWidget *window() const { return m_window; }
    void showWindow();

Q_SIGNALS:
    // "SPClosed": the splash has faded out.
    void closed();

private:
    QPointer<QWidget> m_window;
    QPointer<QPropertyAnimation> m_fade;
};
