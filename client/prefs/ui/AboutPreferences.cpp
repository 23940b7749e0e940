/*
 * Shows the program's name and version above an HTML page that is picked by the user's interface
 * languages. becomeKeyPane fills in both, so the page starts again from aboutPage at each call.
 * Clicked links go to decidePolicyForNavigation, which keeps the program's own pages in the
 * browser and hands other addresses to the desktop.
 */
#include "AboutPreferences.h"

#include "SOASLLogger.h"
#include "ui_AboutPreferences.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFile>
#include <QLocale>
#include <QStyle>
#include <QTextBrowser>
#include <QUrl>

AboutPreferences::AboutPreferences(QWidget *parent)
    : ZNTPreferencePane(parent)
    , m_ui(std::make_unique<Ui::AboutPreferences>())
{
    m_ui->setupUi(this);
    //% "About the program"
    m_ui->webView->setAccessibleName(qtTrId("PrefsAboutPageName"));
    connect(m_ui->webView, &QTextBrowser::anchorClicked, this, &AboutPreferences::decidePolicyForNavigation);
}

AboutPreferences::~AboutPreferences() = default;

QString AboutPreferences::paneName() const
{
    //% "About"
    return qtTrId("PrefsAbout");
}

QIcon AboutPreferences::paneIcon() const
{
    return QIcon::fromTheme(QStringLiteral("help-about"), style()->standardIcon(QStyle::SP_FileDialogInfoView));
}

QLabel *AboutPreferences::version() const { return m_ui->version; }
QTextBrowser *AboutPreferences::webView() const { return m_ui->webView; }

QUrl AboutPreferences::aboutPage()
{
    // Languages are tried in the user's order and cut to the bare language: "de-DE" becomes
    // "de_DE", then "de", which looks for About_de.html. If none exists, About.html is used.
    for (const QString &language : QLocale().uiLanguages()) {
        const QString path = QStringLiteral(":/preferences/About_%1.html")
                                 .arg(QLocale(language).name().section(QLatin1Char('_'), 0, 0));
        if (QFile::exists(path))
            return QUrl(QStringLiteral("qrc") + path);
    }
    return QUrl(QStringLiteral("qrc:/preferences/About.html"));
}

void AboutPreferences::becomeKeyPane()
{
    m_ui->version->setText(
        QStringLiteral("%1 (%2)").arg(QCoreApplication::applicationName(), QCoreApplication::applicationVersion()));
    m_ui->webView->setSource(aboutPage());
}

void AboutPreferences::decidePolicyForNavigation(const QUrl &link)
{
    // A relative link has no scheme of its own, so it is resolved against the current page before
    // the scheme is tested.
    const QUrl target = m_ui->webView->source().resolved(link);
    // The program's own pages live in its resources (qrc:) or in its installed files.
    if (target.scheme() == QLatin1String("qrc") || target.isLocalFile()) {
        m_ui->webView->setSource(target);
        return;
    }
    if (!QDesktopServices::openUrl(target))
        SOASLLogger::shared()->notice("%s: no handler for %@", Q_FUNC_INFO, target.toString());
}
