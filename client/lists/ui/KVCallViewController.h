#pragma once

#include "KVViewController.h"

// The call list: sub-lists all, incoming, outgoing and missed; dialling the other party
// (double click, context menu, toolbar) and a detail page of the other party built from the
// HTML templates "KVDetailTemplate" and "KVUserDetailTemplate" into the "UserDetails" folder.
// Every value put into a page is HTML-escaped: nothing a server or a card says becomes markup.
class KVCallViewController : public KVViewController {
    Q_OBJECT
public:
    KVCallViewController(KVListStore *store, KVAddressManager *addressManager, QObject *parent = nullptr);
    ~KVCallViewController() override;

    bool answers(Action action) const override;

    // The folder of the detail pages; created when missing.
    static QString detailFolder();
    // A template resource's text; empty (and logged) when it cannot be read.
    static QString templateNamed(const QString &name);
    // Replaces every "<% key %>" (the key in any letter case) in the template by the string.
    static QString insertString(const QString &string, const QString &templateText, const QString &key);
    // Writes the entry's page and picture into the detail folder; answers the page's path, or
    // "" when the template could not be read.
    QString createDetailFileFor(const KVListEntry &entry);

public Q_SLOTS:
    void onDial(bool fromButton = false) override;
    void onShow() override;

protected:
    QString addressBookNumber(const KVListEntry &entry) const override { return entry.phoneNumber(); }
    void activateRow(int row) override;
};
