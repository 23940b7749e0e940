#pragma once

#include <QString>

// An XMPP address user@domain/resource. Value type.
class XMPPJID {
public:
    XMPPJID() = default;
    // An invalid (empty) address when user or domain is missing or a part holds characters
    // that an address cannot carry.
    static XMPPJID jidWithUser(const QString &user, const QString &domain, const QString &resource);
    static XMPPJID fromString(const QString &jid);

    bool isValid() const { return !m_domain.isEmpty(); }
    QString user() const { return m_user; }
    QString domain() const { return m_domain; }
    QString resource() const { return m_resource; }
    QString bare() const;
    QString full() const;

    bool operator==(const XMPPJID &other) const
    {
        return m_user == other.m_user && m_domain == other.m_domain && m_resource == other.m_resource;
    }
    bool operator!=(const XMPPJID &other) const { return !(*this == other); }

private:
    QString m_user;
    QString m_domain;
    QString m_resource;
};
