/*
 * Latches a panel's close report: the flag is set before the delegate is called, so a repeated or
 * nested close reports nothing more, even without a delegate.
 */
#include "KVHUDController.h"

#include "KVPhoneCall.h"

KVHUDController::KVHUDController(QObject *parent)
    : QObject(parent)
{
}

KVHUDController::~KVHUDController() = default;

void KVHUDController::setPhoneCall(KVPhoneCall *call) { m_phoneCall = call; }

void KVHUDController::reportClosed()
{
    if (m_closedReported)
        return;
    m_closedReported = true;
    if (KVHUDDelegate *delegate = hudDelegate())
        delegate->windowClosed(m_windowId);
}

KVHUDDelegate *KVHUDController::hudDelegate() const { return dynamic_cast<KVHUDDelegate *>(m_delegate.data()); }
