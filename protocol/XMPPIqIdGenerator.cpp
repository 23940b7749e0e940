#include "XMPPIqIdGenerator.h"

XMPPIqIdGenerator *XMPPIqIdGenerator::sharedGeneratpor()
{
    static XMPPIqIdGenerator generator;
    return &generator;
}

QString XMPPIqIdGenerator::nextId()
{
    // The prefix keeps our ids apart from the ones QXmpp generates for its own stanzas.
    return QStringLiteral("ryp%1").arg(m_next.fetch_add(1));
}
