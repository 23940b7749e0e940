/*
 * Finds a symbol in a library that is loaded on first request from the folder of this one. A
 * process-wide table keeps one entry per module name, and the lock is held through loading and
 * lookup, so concurrent first requests load a module once.
 */
#include "KVModules.h"

#include <QFileInfo>
#include <QLibrary>
#include <QMutex>

#include <dlfcn.h>
#include <map>
#include <memory>

namespace {

// The folder this library was loaded from: the modules are installed beside it.
QString ownFolder()
{
    Dl_info info {};
    // The address of a function compiled into this library makes dladdr report this library's own
    // file, not the executable's.
    if (!dladdr(reinterpret_cast<void *>(&KVModules::resolve), &info) || !info.dli_fname)
        return QString();
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath();
}

struct Loaded {
    std::unique_ptr<QLibrary> library;
    bool ok = false;
};

QMutex s_mutex;
std::map<QByteArray, Loaded> s_loaded; // guarded by s_mutex; never unloaded

} // namespace

void *KVModules::resolve(const char *module, const char *symbol, QString *problem)
{
    QMutexLocker lock(&s_mutex);
    Loaded &loaded = s_loaded[QByteArray(module)];
    if (!loaded.library) {
        loaded.library = std::make_unique<QLibrary>(ownFolder() + QStringLiteral("/lib") + QLatin1String(module));
        // The outcome is kept with the entry: a module that failed to load is not tried again, and
        // later calls report its error.
        loaded.ok = loaded.library->load();
    }
    if (!loaded.ok) {
        if (problem)
            *problem = loaded.library->errorString();
        return nullptr;
    }
    QFunctionPointer address = loaded.library->resolve(symbol);
    if (!address && problem)
        *problem = loaded.library->errorString();
    return reinterpret_cast<void *>(address);
}
