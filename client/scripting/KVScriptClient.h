#pragma once

#include "KVScriptCommands.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

class QJSEngine;

// The native half of the `client` object an event script sees (KVCallScript wraps it so that
// a failed command throws an Error with `number` and `message`). It lives on the script's run
// thread, where the script calls it; the phone-system commands are carried out by
// KVScriptCommands on the main thread while this thread waits for their own answer. The wait
// ends early when the script's time limit interrupts its engine.
//
// Every operation answers {ok, value} or {ok: false, number, message}.
class KVScriptClient : public QObject {
    Q_OBJECT
public:
    // How often a waiting command looks at its engine's interrupt flag.
    static constexpr int InterruptPollMs = 20;

    KVScriptClient(KVScriptCommands *commands, const QString &scriptPath, QJSEngine *engine);

    // The program that opens addresses (no shell; the address is its one argument).
    static void setUrlOpener(const QString &program);
    static QString urlOpener();

    Q_INVOKABLE QVariantMap placeCall(const QVariant &number);
    Q_INVOKABLE QVariantMap hangupCall(const QVariant &callId);
    Q_INVOKABLE QVariantMap getCallState(const QVariant &callId);
    Q_INVOKABLE QVariantMap getFaxState(const QVariant &faxId);
    Q_INVOKABLE QVariantMap getPhoneIds();
    Q_INVOKABLE QVariantMap getCallIds();
    Q_INVOKABLE QVariantMap sendFax(const QVariant &faxNumber, const QVariant &faxFile);

    Q_INVOKABLE void log(const QString &text);
    // http, https and mailto addresses only: a script builds them from caller data.
    Q_INVOKABLE QVariantMap openUrl(const QString &url);
    // Appends text to a file given by its absolute path (created when missing), with the
    // user's rights; for a script's own records.
    Q_INVOKABLE QVariantMap appendToFile(const QString &path, const QString &text);
    // The user's documents folder.
    Q_INVOKABLE QString documentsFolder() const;
    // Runs a program without a shell and answers {exitCode, stdout, stderr}.
    Q_INVOKABLE QVariantMap run(const QString &program, const QVariant &arguments);

private:
    QVariantMap onMainThread(
        const std::function<void(KVScriptCommands *, const KVScriptCommands::Completion &)> &command);
    bool interrupted() const;

    QPointer<KVScriptCommands> m_commands;
    QString m_scriptPath;
    QJSEngine *m_engine;
};
