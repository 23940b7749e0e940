#pragma once
// Shared pieces of the panel tests: a delegate that records what panels ask of it, calls in
// the states the phone system reports, and the panels' texts.

#include "KVHUDController.h"
#include "KVPhoneCall.h"

#include <QCoreApplication>
#include <QImage>
#include <QObject>
#include <QStringList>
#include <QTranslator>

#include <memory>

// The offscreen platform cannot raise windows or change their opacity and says so on every
// frame of a fade; those lines would bury the test's own output.
inline void quietOffscreenWarnings()
{
    static QtMessageHandler previous = nullptr;
    previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &context, const QString &text) {
        if (text.startsWith(QLatin1String("This plugin does not support")))
            return;
        if (previous)
            previous(type, context, text);
    });
}

// Stands in for the panels' delegate (the connection manager): what panels ask, recorded.
class RecordingDelegate : public QObject, public KVHUDDelegate {
    Q_OBJECT
public:
    QStringList placed;
    QStringList hungUp;
    QStringList closed;
    QList<QObject *> lookedUp;

    void placeCall(const QString &number) override { placed.append(number); }
    void hangupCall(const QString &callId) override { hungUp.append(callId); }
    void windowClosed(const QString &windowId) override { closed.append(windowId); }
    void lookupCaller(KVPhoneCall *call) override { lookedUp.append(call); }
};

// A call as the manager fills it from its first state.
inline KVPhoneCall *makeCall(const QString &id, bool incoming, const QString &state, QObject *parent)
{
    auto *call = KVPhoneCall::phoneCallWithId(id, parent);
    call->setCallState(state);
    call->setIncoming(incoming);
    call->setRinging(state != QLatin1String("HANGUP"));
    call->setCallerNumber(incoming ? QStringLiteral("+49 89 1234") : QStringLiteral("200"));
    call->setCalledNumber(incoming ? QStringLiteral("200") : QStringLiteral("+49 30 9876"));
    call->setCallerName(incoming ? QStringLiteral("Anna Berg") : QStringLiteral("Me"));
    call->setCalledName(incoming ? QStringLiteral("Me") : QStringLiteral("Carl Dorn"));
    call->setTitle(incoming ? QStringLiteral("IncomingCallEvent") : QStringLiteral("OutgoingCallEvent"));
    return call;
}

// Installs the application's compiled texts of a language for the lifetime of the returned object.
inline std::unique_ptr<QTranslator> installPanelTexts(const QString &language)
{
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(QStringLiteral(":/translations/orvanti_") + language + QStringLiteral(".qm")))
        return nullptr;
    QCoreApplication::installTranslator(translator.get());
    return translator;
}
