#pragma once

#include <QString>

// Where the call window remembers the numbers it dialled (the list store's recent calls).
// addRecentCall: insert the number with the name (may be empty) when it is new, and set its
// call date to now either way. Called on the main thread.
class KVRecentCallsSink {
public:
    virtual ~KVRecentCallsSink() = default;
    virtual void addRecentCall(const QString &number, const QString &name) = 0;
};
