#pragma once

#include "KVEDSRegistry.h"

typedef struct _ESourceRegistry ESourceRegistry;

// The registry through libedataserver.
//
// The registry answers through GLib callbacks on the default main context: Qt's event loop on
// Linux is GLib's (QEventDispatcherGlib) and runs that context, so no thread of its own is
// needed. Where the loop is not GLib's (QT_NO_GLIB), a timer runs the context instead.
//
// Thread: main thread.
class KVLibEBookRegistry : public KVEDSRegistry {
    Q_OBJECT
public:
    explicit KVLibEBookRegistry(QObject *parent = nullptr);
    ~KVLibEBookRegistry() override;

    void start() override;
    // Valid while state() is Available.
    ESourceRegistry *registry() const { return m_registry; }

    // Drops a reference to the GObject from the event loop, not now: the registry's and the
    // book clients' last release waits for their threads by running the default main context,
    // which would run Qt's events inside a destructor. Objects still held when the loop has
    // ended go with the process.
    static void releaseLater(void *object);

private:
    static void registryReady(void *object, void *result, void *self);
    static void sourcesChanged(void *registry, void *source, void *self);
    void readBooks();

    ESourceRegistry *m_registry = nullptr;
    struct Pending {
        KVLibEBookRegistry *self;
    };
    Pending *m_pending = nullptr; // the start's call while it runs
    bool m_started = false;
};
