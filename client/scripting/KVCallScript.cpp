/*
 * Runs a script file in a JavaScript engine of its own and calls the script's handlers by name.
 * load() gives the engine a client object, evaluates the file once and keeps the global object,
 * where the script's functions then live. callHandler() finds a function through handler(), calls
 * it and passes the outcome to logError(). The script's top-level code and its handlers run
 * between the watchdog's arm() and disarm(), which tells whether the time limit cut them off. The
 * engine lives as long as the KVCallScript, so globals set by one handler are still there for the
 * next.
 */
#include "KVCallScript.h"

#include "KVScriptClient.h"
#include "KVScriptWatchdog.h"
#include "SOASLLogger.h"

#include <QFile>
#include <QJSEngine>
#include <QJSValueIterator>
#include <QUrl>

namespace {
// Wraps the native client so that a failed command throws an Error carrying the command's
// error number, as scripts expect of a failing command.
const char ClientWrapper[] = R"JS(
(function (native) {
    function unwrap(r) {
        if (!r.ok) {
            var e = new Error(r.message);
            e.number = r.number;
            throw e;
        }
        return r.value;
    }
    return Object.freeze({
        placeCall: function (number) { return unwrap(native.placeCall(number)); },
        hangupCall: function (callId) { return unwrap(native.hangupCall(callId)); },
        getCallState: function (callId) { return unwrap(native.getCallState(callId)); },
        getFaxState: function (faxId) { return unwrap(native.getFaxState(faxId)); },
        getPhoneIds: function () { return unwrap(native.getPhoneIds()); },
        getCallIds: function () { return unwrap(native.getCallIds()); },
        sendFax: function (faxNumber, faxFile) { return unwrap(native.sendFax(faxNumber, faxFile)); },
        log: function (text) { native.log(String(text)); },
        openUrl: function (url) { return unwrap(native.openUrl(String(url))); },
        appendToFile: function (path, text) { return unwrap(native.appendToFile(String(path), String(text))); },
        documentsFolder: function () { return native.documentsFolder(); },
        run: function (program, args) { return unwrap(native.run(String(program), args === undefined ? [] : args)); }
    });
})
)JS";
} // namespace

KVCallScript::~KVCallScript() = default;

// Sets *status on every path and returns null unless it is Load::Loaded.
std::unique_ptr<KVCallScript> KVCallScript::load(
    const QString &path, KVScriptCommands *commands, KVScriptWatchdog *watchdog, int timeLimitMs, Load *status)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *status = Load::Unreadable;
        return nullptr;
    }
    const QString source = QString::fromUtf8(file.readAll());

    std::unique_ptr<KVCallScript> script(new KVCallScript);
    script->m_path = path;
    script->m_engine = std::make_unique<QJSEngine>();
    QJSEngine *engine = script->m_engine.get();
    // QJSEngine has no console object by default; this gives scripts console.log() and its
    // relatives.
    engine->installExtensions(QJSEngine::ConsoleExtension);
    auto *native = new KVScriptClient(commands, path, engine);
    // Evaluating the wrapper gives a function, and calling that with the native object gives the
    // frozen object that scripts use. A native result with ok false, message "busy" and number 5
    // reaches the script as a thrown Error with that message and number.
    const QJSValue client = engine->evaluate(QString::fromUtf8(ClientWrapper)).call({ engine->newQObject(native) });
    // Set before the file is evaluated, so its top-level code can already use client.
    engine->globalObject().setProperty(QStringLiteral("client"), client);

    watchdog->arm(engine, timeLimitMs);
    const QJSValue result = engine->evaluate(source, path, 1);
    const bool interrupted = watchdog->disarm();
    // An interruption is reported as such, whatever value the evaluation returned.
    if (result.isError() || interrupted) {
        const QString detail = interrupted
            ? QStringLiteral("interrupted after the time limit of %1 ms").arg(timeLimitMs)
            : QStringLiteral("%1: %2 (line %3)")
                  .arg(result.property(QStringLiteral("name")).toString(),
                      result.property(QStringLiteral("message")).toString(),
                      result.property(QStringLiteral("lineNumber")).toString());
        SOASLLogger::shared()->error("error reading script %@:\n%@", QUrl::fromLocalFile(path).toString(), detail);
        *status = Load::Failed;
        // The half-built script goes out of scope here and takes its engine with it.
        return nullptr;
    }
    // Functions declared at the top level are properties of the global object, which is where
    // handler() looks.
    script->m_global = engine->globalObject();
    *status = Load::Loaded;
    return script;
}

// An exact match wins; otherwise the first callable property whose name differs only in case is
// taken. Asked for "callEnded", it finds a function CallEnded, but passes over a variable of that
// name that holds a number.
QJSValue KVCallScript::handler(const QString &name) const
{
    const QJSValue &global = m_global;
    const QJSValue exact = global.property(name);
    if (exact.isCallable())
        return exact;
    QJSValueIterator it(global);
    while (it.hasNext()) {
        it.next();
        if (it.name().compare(name, Qt::CaseInsensitive) == 0 && it.value().isCallable())
            return it.value();
    }
    // Undefined is not callable, so callers need only test isCallable().
    return QJSValue(QJSValue::UndefinedValue);
}

// Uses the same lookup as callHandler(), so the two agree on which names count.
bool KVCallScript::respondsToSubroutine(const QString &name) const { return handler(name).isCallable(); }

// Returns true if the run failed, after logging it. The interruption is tested first, so a run cut
// off by the limit isn't logged as an ordinary script error.
bool KVCallScript::logError(const QJSValue &result, bool interrupted, const QString &handlerName, int timeLimitMs) const
{
    if (interrupted) {
        SOASLLogger::shared()->error(
            "Script %@ interrupted in %@: it ran longer than %@ ms", m_path, handlerName, timeLimitMs);
        return true;
    }
    if (!result.isError())
        return false;
    // The system's line, with where it happened so the user can find it.
    SOASLLogger::shared()->error("Script error %@ (%@) in %@ at %@:%@",
        result.property(QStringLiteral("message")).toString(), result.property(QStringLiteral("name")).toString(),
        handlerName, m_path, result.property(QStringLiteral("lineNumber")).toString());
    return true;
}

// Returns true only if the handler exists and ran without an error or interruption; false doesn't
// tell a missing handler from a failed one.
bool KVCallScript::callHandler(
    const QString &name, const QString &from, const QVariantMap &given, KVScriptWatchdog *watchdog, int timeLimitMs)
{
    QJSValue function = handler(name);
    if (!function.isCallable()) {
        // Logged at debug level only, since a script need not define every handler.
        SOASLLogger::shared()->debug("script does not respond to subroutine %@", name);
        return false;
    }
    watchdog->arm(m_engine.get(), timeLimitMs);
    // The handler gets two arguments, the text and an object made from the map: an entry "id" is
    // read as the property id of the second argument. Its return value is only checked for an
    // error.
    const QJSValue result = function.call({ QJSValue(from), m_engine->toScriptValue(given) });
    const bool interrupted = watchdog->disarm();
    return !logError(result, interrupted, name, timeLimitMs);
}
