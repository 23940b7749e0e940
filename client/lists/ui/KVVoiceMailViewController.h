#pragma once

#include "KVViewController.h"

// The voicemail list: sub-lists all, new, old and private; recordings play in the preview
// (double click, space bar, toolbar), are saved or dragged out as WAV files; calling back the
// caller.
class KVVoiceMailViewController : public KVViewController {
    Q_OBJECT
public:
    KVVoiceMailViewController(KVListStore *store, KVAddressManager *addressManager, QObject *parent = nullptr);
    ~KVVoiceMailViewController() override;

    bool answers(Action action) const override;

public Q_SLOTS:
    void onDial(bool fromButton = false) override;

protected:
    QString addressBookNumber(const KVListEntry &entry) const override { return entry.callerNumber; }
};
