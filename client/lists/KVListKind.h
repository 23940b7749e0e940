#pragma once

#include <QMetaType>
#include <QString>

// The three server lists kept in the local store.
enum class KVListKind { Call = 0, Voicemail = 1, Fax = 2 };
Q_DECLARE_METATYPE(KVListKind)

// What differs between the lists: tables, wire keys and the server operations that serve them.
struct KVListTraits {
    KVListKind kind;
    const char *entryTable; // "CallListEntry", ...
    const char *requestTable; // "CallListRequest", ...
    QString timeKey; // answer key of the entry's time: "startTime" or "receptionTime"
    QString orderProperty; // the server's order property, the same key
    const char *listOperation; // forwarding operation of the connection manager
    const char *deleteOperation;
    const char *fileUrlOperation; // nullptr: the list has no files (call list)
    const char *entryName; // for the fetch error messages: "CallListEntry", ...
    const char *requestName;

    static const KVListTraits &of(KVListKind kind);
};

// Seconds a refreshed window reaches back before the last base request's upper end.
constexpr qint64 KVListRefreshOverlapSeconds = 28800;
