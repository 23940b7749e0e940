/*
 * Checks whether the system-wide parts are in place, names the command that would install them,
 * and adds or removes the user's login item through KVLoginItems. The command is only returned as
 * text, not run.
 */
#include "ZNTFirstRunInstaller.h"

#include "KVInstallation.h"
#include "KVLoginItems.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

ZNTFirstRunInstaller::ZNTFirstRunInstaller(const QString &backend, const QString &ppd, const QString &program)
    : m_backend(backend.isEmpty() ? QString::fromLatin1(BackendPath) : backend)
    , m_ppd(ppd.isEmpty() ? KVInstallation::installedPPDPath() : ppd)
    , m_program(program.isEmpty() ? QCoreApplication::applicationFilePath() : program)
{
}

bool ZNTFirstRunInstaller::needInstall() const { return !QFileInfo(m_backend).isFile() || !QFileInfo(m_ppd).isFile(); }

QString ZNTFirstRunInstaller::installCommand() const
{
    // A build tree keeps its programs in bin/ next to CMakeCache.txt.
    const QDir bin = QFileInfo(m_program).absoluteDir();
    QDir build = bin;
    // cdUp() moves build itself, so the order counts: for /src/build/bin/prog it becomes
    // /src/build before CMakeCache.txt is looked for.
    if (bin.dirName() == QLatin1String("bin") && build.cdUp() && build.exists(QStringLiteral("CMakeCache.txt"))) {
        QString path = build.absolutePath();
        // Inside single quotes a quote must close, be escaped and reopen: it's becomes 'it'\''s'.
        path.replace(QLatin1Char('\''), QLatin1String("'\\''"));
        return QStringLiteral("sudo cmake --install '%1'").arg(path);
    }
    return QStringLiteral("sudo apt install --reinstall %1").arg(QLatin1String(PackageName));
}

bool ZNTFirstRunInstaller::installIgnoringPreviousInstallations(bool ignorePrevious)
{
    if (ignorePrevious || !KVLoginItems::isInSessionLoginItems(m_program))
        KVLoginItems::addToSessionLoginItems(m_program);
    // Asked again rather than assumed, so an entry that could not be added shows as false.
    return KVLoginItems::isInSessionLoginItems(m_program);
}

void ZNTFirstRunInstaller::deinstall() { KVLoginItems::removeFromSessionLoginItems(m_program); }
