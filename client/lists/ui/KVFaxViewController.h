#pragma once

#include "KVViewController.h"

// The fax list: sub-lists all, new, old, private and sent; documents show in the preview
// (double click, space bar, toolbar), are saved or dragged out as PDF files. Faxes are not
// dialled back.
class KVFaxViewController : public KVViewController {
    Q_OBJECT
public:
    KVFaxViewController(KVListStore *store, KVAddressManager *addressManager, QObject *parent = nullptr);
    ~KVFaxViewController() override;

    bool answers(Action action) const override;

protected:
    QString addressBookNumber(const KVListEntry &entry) const override { return entry.displayNumber(); }
};
