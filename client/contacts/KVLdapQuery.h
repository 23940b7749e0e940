#pragma once

#include <QByteArray>
#include <QString>

struct KVDirectorySettings;
struct KVDirectoryAnswer;

// The company directory's one question (connect, secure, bind, search, close, every step bound
// in time), the entry point of the module "orvanti-ldap". wholeTree searches below the base,
// else the base entry alone.
using KVRunLdapQuery = void (*)(const KVDirectorySettings &settings, const QString &password, const QByteArray &base,
    bool wholeTree, const QByteArray &filter, int sizeLimit, KVDirectoryAnswer *answer);
constexpr const char *KVRunLdapQuerySymbol = "orvantiRunLdapQuery";
