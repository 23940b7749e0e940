#pragma once

#include <QObject>
#include <QSettings>
#include <QString>
#include <QVariantMap>

#include <memory>

// Tells the parts of one program that a value was changed through its Settings; another
// program writing the same file is not seen.
class SettingsChanges : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
Q_SIGNALS:
    // The effective value (the default once a key is removed) after a change.
    void valueChanged(const QString &key, const QVariant &value);
};

// One program's user defaults: a QSettings file in the settings folder
// ($XDG_CONFIG_HOME/orvanti/<domain>.conf) with registered defaults that answer for keys
// the user never set. Keys are the system's own ("UserName", "AutoLogin", ...).
// Thread: use from one thread at a time (QSettings itself is reentrant).
class Settings {
public:
    // domain: "client" for the application, "agent" for the agent.
    explicit Settings(const QString &domain);
    ~Settings();

    void registerDefaults(const QVariantMap &defaults);
    QVariant value(const QString &key) const;
    void setValue(const QString &key, const QVariant &value);
    void remove(const QString &key);
    bool contains(const QString &key) const; // set by the user, not a default
    void sync();
    QString fileName() const;
    // Emits valueChanged after setValue or remove changed a key's effective value.
    SettingsChanges *changes() const { return m_changes.get(); }

    // The application's settings, shared by its parts; created on first use.
    static Settings &client();

private:
    std::unique_ptr<QSettings> m_settings;
    QVariantMap m_defaults;
    std::unique_ptr<SettingsChanges> m_changes;
};
