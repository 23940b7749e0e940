#pragma once

#include <QString>

// What the package installs for every user, seen from a user's client: the fax backend in the
// printing system's folder and the fax queue's PPD. Only an administrator installs them; a
// client started from a build tree says how (installCommand). The user's own share, the
// autostart entry, the client installs and removes itself.
class ZNTFirstRunInstaller {
public:
    static constexpr const char *BackendPath = "/usr/lib/cups/backend/orvantifax";
    static constexpr const char *PackageName = "orvanti";

    // Empty arguments: the installed locations and this program's executable.
    explicit ZNTFirstRunInstaller(
        const QString &backend = QString(), const QString &ppd = QString(), const QString &program = QString());

    // True while the backend or the PPD is missing.
    bool needInstall() const;
    // The command an administrator runs: the build tree's install for a
    // program in a build tree, otherwise the package's reinstallation.
    QString installCommand() const;
    // The user's share: the autostart entry for this program (rewritten when `ignorePrevious`
    // or when it starts another program). Answers whether it is among the login items now.
    bool installIgnoringPreviousInstallations(bool ignorePrevious);
    // Removes the user's share.
    void deinstall();

private:
    QString m_backend;
    QString m_ppd;
    QString m_program;
};
