// The reference of client_startup: the least a Qt program does to show a tray icon.
#include <QApplication>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QTimer>

#include <cstdio>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::darkBlue);
    QSystemTrayIcon icon(QIcon(pixmap), &app);
    icon.show();
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &app, [&] {
        if (icon.geometry().isValid()) {
            std::fprintf(stderr, "Status item shown\n");
            std::fflush(stderr);
            app.quit();
        }
    });
    poll.start(5);
    QTimer::singleShot(10000, &app, &QApplication::quit);
    return app.exec();
}
