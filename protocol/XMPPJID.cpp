/*
 * Splits address text at its separators, checks each part for forbidden characters and joins the
 * parts again for printing. One failed check yields the empty address, for which isValid() is
 * false.
 */
#include "XMPPJID.h"

namespace {

// An empty part passes, so callers test the required parts for emptiness themselves.
bool isCleanPart(const QString &part, bool allowSlash)
{
    for (const QChar c : part) {
        if (c.isSpace() || c == QLatin1Char('@') || (!allowSlash && c == QLatin1Char('/')) || c == QLatin1Char('"')
            || c == QLatin1Char('<') || c == QLatin1Char('>') || c == QLatin1Char('&') || c == QLatin1Char('\''))
            return false;
    }
    return true;
}

} // namespace

XMPPJID XMPPJID::jidWithUser(const QString &user, const QString &domain, const QString &resource)
{
    if (user.isEmpty() || domain.isEmpty() || !isCleanPart(user, false) || !isCleanPart(domain, false)
        || !isCleanPart(resource, true))
        return XMPPJID();
    XMPPJID jid;
    jid.m_user = user;
    // operator== compares exact text, so the domain is folded here; user and resource stay
    // case-sensitive.
    jid.m_domain = domain.toLower();
    jid.m_resource = resource;
    return jid;
}

XMPPJID XMPPJID::fromString(const QString &text)
{
    const int at = text.indexOf(QLatin1Char('@'));
    // Searching from the @ onwards leaves later slashes to the resource: "u@h/a/b" gives at 1,
    // slash 3, domain "h", resource "a/b". Without an @, at is -1 and the domain starts at 0.
    const int slash = text.indexOf(QLatin1Char('/'), at < 0 ? 0 : at);
    const QString user = at < 0 ? QString() : text.left(at);
    const QString domain = text.mid(at + 1, slash < 0 ? -1 : slash - at - 1);
    const QString resource = slash < 0 ? QString() : text.mid(slash + 1);
    if (at < 0) {
        // A server address: domain only.
        if (domain.isEmpty() || !isCleanPart(domain, false) || !isCleanPart(resource, true))
            return XMPPJID();
        XMPPJID jid;
        jid.m_domain = domain.toLower();
        jid.m_resource = resource;
        return jid;
    }
    return jidWithUser(user, domain, resource);
}

QString XMPPJID::bare() const
{
    if (m_user.isEmpty())
        return m_domain;
    return m_user + QLatin1Char('@') + m_domain;
}

QString XMPPJID::full() const
{
    if (m_resource.isEmpty())
        return bare();
    return bare() + QLatin1Char('/') + m_resource;
}
