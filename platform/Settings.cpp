/*
 * Keeps one program's settings in an INI file, with in-memory defaults behind it that are not
 * written to the file. Reads ask the file first and then the defaults; writes compare the
 * effective value before and after, and signal only a real difference.
 */
#include "Settings.h"

#include "Paths.h"

Settings::Settings(const QString &domain)
    : m_settings(std::make_unique<QSettings>(
        Paths::settingsFolder() + QLatin1Char('/') + domain + QStringLiteral(".conf"), QSettings::IniFormat))
    , m_changes(std::make_unique<SettingsChanges>())
{
}

Settings::~Settings() = default;

void Settings::registerDefaults(const QVariantMap &defaults)
{
    for (auto it = defaults.cbegin(); it != defaults.cend(); ++it)
        m_defaults.insert(it.key(), it.value());
}

QVariant Settings::value(const QString &key) const { return m_settings->value(key, m_defaults.value(key)); }

void Settings::setValue(const QString &key, const QVariant &value)
{
    // Storing a value equal to the default makes contains() true but emits nothing.
    const QVariant before = this->value(key);
    m_settings->setValue(key, value);
    const QVariant after = this->value(key);
    if (after != before)
        Q_EMIT m_changes->valueChanged(key, after);
}

void Settings::remove(const QString &key)
{
    // With 7 stored over a default of 5, removal emits 5.
    const QVariant before = value(key);
    m_settings->remove(key);
    const QVariant after = value(key);
    if (after != before)
        Q_EMIT m_changes->valueChanged(key, after);
}

bool Settings::contains(const QString &key) const { return m_settings->contains(key); }

void Settings::sync() { m_settings->sync(); }

QString Settings::fileName() const { return m_settings->fileName(); }

Settings &Settings::client()
{
    static Settings settings(QStringLiteral("client"));
    return settings;
}
