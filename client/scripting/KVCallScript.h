#pragma once

#include <QJSValue>
#include <QString>
#include <QVariantMap>

#include <memory>

class QJSEngine;
class KVScriptCommands;
class KVScriptWatchdog;

// One event script, compiled: its own QJSEngine (so that scripts cannot overwrite each
// other's handlers and globals) with the `client` object, and the script's top level run
// once. Created, used and destroyed on the run thread.
class KVCallScript {
public:
    enum class Load { Loaded, Unreadable, Failed };

    ~KVCallScript();

    // Reads and runs the file under the time limit. Unreadable: the file could not be read;
    // Failed: a syntax error or an exception at the top level, written to the log.
    static std::unique_ptr<KVCallScript> load(
        const QString &path, KVScriptCommands *commands, KVScriptWatchdog *watchdog, int timeLimitMs, Load *status);

    // Whether the script has a function of that name: the exact name first, then any letter case.
    bool respondsToSubroutine(const QString &name) const;
    // Calls the handler with (from, given) under the time limit; a thrown error, or the limit
    // passing, is written to the log with the file and line. Answers whether it returned.
    bool callHandler(const QString &name, const QString &from, const QVariantMap &given, KVScriptWatchdog *watchdog,
        int timeLimitMs);

    QString path() const { return m_path; }

private:
    KVCallScript() = default;
    QJSValue handler(const QString &name) const;
    // Writes the error an evaluation answered; answers whether there was one.
    bool logError(const QJSValue &result, bool interrupted, const QString &handlerName, int timeLimitMs) const;

    QString m_path;
    std::unique_ptr<QJSEngine> m_engine;
    // Held for the script's life: the engine frees a page of value handles as soon as its last
    // handle goes, and mapping it again for every run cost more than the handlers themselves.
    QJSValue m_global;
};
