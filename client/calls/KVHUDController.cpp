#include "KVHUDController.h"

#include "Invoke.h"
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
    askDelegate("windowClosed", m_windowId);
}

bool KVHUDController::askDelegate(const char *operation, const QVariant &argument)
{
    QObject *delegate = m_delegate;
    if (!delegate || !ipc::respondsTo(delegate, operation))
        return false;
    try {
        ipc::call(delegate, operation, { argument });
        return true;
    } catch (const ipc::RemoteError &) {
        return false;
    }
}
