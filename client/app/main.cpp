// orvanti-client: the tray application. One instance per user session; a second start
// hands its command line to the running one over D-Bus and ends.
#include "AccessibilityBridge.h"
#include "ClientApp.h"
#include "ClientPanels.h"
#include "KVInstallation.h"
#include "KVKeychain.h"
#include "KVWindowActivation.h"
#include "Paths.h"
#include "Settings.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QPalette>
#include <QTextStream>
#include <QTranslator>

#include <cstdio>
#include <cstring>

namespace {

const char Usage[]
    = "usage: orvanti-client [tel:NUMBER | callto:NUMBER] [--dial NUMBER] [--quit] [--password-stdin] "
      "[--version] [--help]\n"
      "  tel:, callto:   a phone link: shown in the call window (dialled at once with ;x-immediate)\n"
      "  --dial NUMBER   place a call to NUMBER (through the running client when there is one)\n"
      "  --quit          end the running client (it logs out first)\n"
      "  --show WINDOW   open a window of the running client: call, redirect, preferences,\n                  "
      "list (list/VoiceMailList, list/FaxList, ... pick a list) or menu\n"
      "  --password-stdin  store the password of the account in the \"UserName\" setting,\n"
      "                  read from standard input, in the keyring, and end\n"
      "  --version       print the version\n"
      "  --help          print this text\n";

// Provisioning without a window: the password comes from standard input, never from the
// command line, where other users could read it.
int storePassword(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QString user = Settings::client().value(QStringLiteral("UserName")).toString();
    if (user.isEmpty()) {
        std::fprintf(stderr, "orvanti-client: set the UserName setting first\n");
        return 2;
    }
    QTextStream in(stdin);
    const QString password = in.readLine();
    const KVKeychain::Result result
        = password.isEmpty() ? KVKeychain::deletePassword(user) : KVKeychain::writePassword(user, password);
    if (result.status == KVKeychain::Status::Error) {
        std::fprintf(stderr, "orvanti-client: the keyring refused: %s\n", qPrintable(result.errorText));
        return 1;
    }
    return 0;
}

// A dark desktop theme as Fusion draws it, for the screenshots of a dark desktop.
QPalette darkPalette()
{
    QPalette p;
    const QColor window(0x2d, 0x2d, 0x30), base(0x1e, 0x1e, 0x20), text(0xee, 0xee, 0xee), off(0x80, 0x80, 0x80);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, window);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::PlaceholderText, QColor(0x9a, 0x9a, 0x9a));
    p.setColor(QPalette::ToolTipBase, base);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::Light, QColor(0x50, 0x50, 0x55));
    p.setColor(QPalette::Midlight, QColor(0x40, 0x40, 0x44));
    p.setColor(QPalette::Mid, QColor(0x60, 0x60, 0x66));
    p.setColor(QPalette::Dark, QColor(0x18, 0x18, 0x1a));
    p.setColor(QPalette::Highlight, QColor(0x2a, 0x6f, 0xc9));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, QColor(0x6c, 0xa8, 0xf0));
    for (QPalette::ColorRole role : { QPalette::WindowText, QPalette::Text, QPalette::ButtonText })
        p.setColor(QPalette::Disabled, role, off);
    return p;
}

// A command that opens a window carries the token that lets the window take the focus.
QStringList withActivationToken(QStringList arguments)
{
    bool opensWindow = false;
    for (const QString &a : qAsConst(arguments))
        opensWindow = opensWindow || a == QLatin1String("--show")
            || a.startsWith(QLatin1String("tel:"), Qt::CaseInsensitive)
            || a.startsWith(QLatin1String("callto:"), Qt::CaseInsensitive);
    const QByteArray token = opensWindow ? KVWindowActivation::launchToken() : QByteArray();
    if (!token.isEmpty())
        arguments << QLatin1String(ClientApp::ActivationTokenOption) << QString::fromUtf8(token);
    return arguments;
}

} // namespace

int main(int argc, char *argv[])
{
    // Answered before any display is touched.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("orvanti-client %s\n", ORVANTI_VERSION);
            return 0;
        }
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(Usage, stdout);
            return 0;
        }
    }
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--password-stdin") == 0)
            return storePassword(argc, argv);
    }
    for (int i = 1; i < argc; ++i) {
        const bool known = std::strcmp(argv[i], "--quit") == 0
            || ((std::strcmp(argv[i], "--dial") == 0 || std::strcmp(argv[i], "--show") == 0) && i + 1 < argc);
        if (std::strcmp(argv[i], "--dial") == 0 || std::strcmp(argv[i], "--show") == 0)
            ++i;
        else if (!known && std::strncmp(argv[i], "-", 1) == 0 && std::strncmp(argv[i], "-platform", 9) != 0) {
            std::fprintf(stderr, "orvanti-client: unknown option %s\n%s", argv[i], Usage);
            return 2;
        }
    }

    QApplication app(argc, argv);
    AccessibilityBridge::start();
    if (qEnvironmentVariableIntValue("ORVANTI_DARK_PALETTE")) {
        QApplication::setStyle(QStringLiteral("Fusion"));
        QApplication::setPalette(darkPalette());
    }
    QApplication::setApplicationName(QStringLiteral("Orvanti Client"));
    QApplication::setApplicationVersion(QStringLiteral(ORVANTI_VERSION));
    QApplication::setOrganizationName(QStringLiteral("orvanti"));
    // The application id: the desktop entry's name, and the app_id of the windows on Wayland.
    QApplication::setDesktopFileName(QLatin1String(Paths::ApplicationId));
    QApplication::setQuitOnLastWindowClosed(false);

    QTranslator translator;
    // English where the user's languages have no table (the keys are no texts to show).
    if (translator.load(QLocale(), QStringLiteral("orvanti"), QStringLiteral("_"), QStringLiteral(":/translations"))
        || translator.load(QStringLiteral(":/translations/orvanti_en.qm")))
        QApplication::installTranslator(&translator);
    QTranslator qtTranslator;
    if (qtTranslator.load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
            QLibraryInfo::location(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTranslator);

    const QStringList arguments = withActivationToken(QApplication::arguments().mid(1));
    ClientApp client(ClientPanels::factoryMaker());
    if (!client.claimInstance()) {
        // Started by the start socket while a client runs: the knock is taken here, or the service
        // manager would start this program again and again for it.
        const int knocks = KVInstallation::connectTolaunchd();
        if (knocks >= 0)
            std::fprintf(stderr, "orvanti-client: a client runs already; took %d pending start requests\n", knocks);
        if (ClientApp::forwardToRunningInstance(arguments))
            return 0;
        std::fprintf(stderr, "orvanti-client: another instance holds the session but does not answer\n");
        return 1;
    }
    // Nothing to end: a --quit must not start a client and an agent only to stop them again.
    if (arguments.contains(QStringLiteral("--quit")))
        return 0;
    client.applicationDidFinishLaunching();
    client.HandleCommandLine(arguments);
    return app.exec();
}
