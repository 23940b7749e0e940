#pragma once

#include <QString>

#include <functional>

class QObject;

class QRecursiveMutex;

// The account's password as a generic item of the user's keychain (Secret Service or
// KWallet through qtkeychain): service "Orvanti", account = the "UserName" setting. Never
// falls back to a plain-text store. The blocking calls wait in a nested event loop until the
// keychain answers (provisioning); the login and the preferences read and write without waiting.
//
// Thread: main thread. Every access holds lock(), which the preferences share; it is
// recursive because a nested event loop may start another access on the same thread.
class KVKeychain {
public:
    static constexpr const char *Service = "Orvanti";
    static constexpr int TimeLimitMs = 30 * 1000; // longest wait for the keyring's answer

    enum class Status { Ok, NotFound, Error };
    struct Result {
        Status status = Status::Error;
        QString password; // null unless Ok
        int code = 0; // the keychain's error number
        QString errorText;
    };

    static Result readPassword(const QString &account);
    // The same without waiting: `done` runs from the event loop once the keyring answered (or
    // after TimeLimitMs), unless `context` is gone by then.
    static void readPasswordAsync(const QString &account, QObject *context, std::function<void(const Result &)> done);
    // Stores the password, or deletes the item when it is empty (an item that is not there
    // counts as deleted), without waiting; `done` as for readPasswordAsync.
    static void storePasswordAsync(
        const QString &account, const QString &password, QObject *context, std::function<void(const Result &)> done);
    static Result writePassword(const QString &account, const QString &password);
    static Result deletePassword(const QString &account);
    static QRecursiveMutex &lock();
};
