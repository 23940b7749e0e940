#pragma once

#include "ZNTPreferencePane.h"

#include <memory>

class QLabel;
class QTextBrowser;
class QUrl;
namespace Ui {
class AboutPreferences;
}

// The program's name and version, and the About page of the application's resources in the
// user's language. Links to the program's own pages (file: or qrc:) open in the pane; any
// other link goes to the desktop's handler for it (the web browser) and the pane stays.
class AboutPreferences : public ZNTPreferencePane {
    Q_OBJECT
public:
    explicit AboutPreferences(QWidget *parent = nullptr);
    ~AboutPreferences() override;

    QString paneName() const override;
    QIcon paneIcon() const override;
    void becomeKeyPane() override;

    // The About page for the user's language, or the English one.
    static QUrl aboutPage();

    QLabel *version() const;
    QTextBrowser *webView() const;

private:
    void decidePolicyForNavigation(const QUrl &link);

    std::unique_ptr<Ui::AboutPreferences> m_ui;
};
