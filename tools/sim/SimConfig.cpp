/*
 * Turns the simulator's INI-like settings text into a SimConfig. load() reads the file and hands
 * its bytes to parse(), which walks the lines once, remembers the current section and collects
 * everything in a local result. Accounts are checked after the last line, and the caller's object
 * is written only when all of it has passed.
 */
#include "SimConfig.h"

#include <QFile>

namespace {

// Splits at commas and drops empty items, so "a, ,b," gives the two items a and b, and an empty
// value gives an empty list.
QStringList splitList(const QString &value)
{
    QStringList out;
    const auto parts = value.split(QLatin1Char(','));
    for (const QString &part : parts) {
        const QString item = part.trimmed();
        if (!item.isEmpty())
            out << item;
    }
    return out;
}

// Both bounds are allowed values: with 0 to 120, "120" passes and "121" fails. *out is written
// only on success.
bool toInt(const QString &value, int min, int max, int *out)
{
    bool ok = false;
    const int v = value.toInt(&ok);
    if (!ok || v < min || v > max)
        return false;
    *out = v;
    return true;
}

} // namespace

// Compares names exactly, including case. The pointer leads into accounts, so it must not be kept
// across a change to that list; nullptr means there is no such user.
const SimAccount *SimConfig::account(const QString &user) const
{
    for (const SimAccount &a : accounts) {
        if (a.user == user)
            return &a;
    }
    return nullptr;
}

bool SimConfig::parse(const QByteArray &text, SimConfig *config, QString *error)
{
    // Starts from the defaults in the header, so keys missing from the text keep those values, and
    // an error halfway through leaves *config untouched.
    SimConfig result;
    enum class Section { None, Sim, User } section = Section::None;
    const QList<QByteArray> lines = text.split('\n');
    // Returns false so that a caller can report and leave in one statement; error may be null.
    auto fail = [error](int line, const QString &what) {
        if (error)
            *error = QStringLiteral("line %1: %2").arg(line).arg(what);
        return false;
    };
    for (int i = 0; i < lines.size(); ++i) {
        const int lineNo = i + 1;
        QString line = QString::fromUtf8(lines.at(i));
        // The cut comes before any other parsing, so "step-ms = 600 # pause" is read as "step-ms =
        // 600", and no value can contain a '#'.
        const int hash = line.indexOf(QLatin1Char('#'));
        if (hash >= 0)
            line.truncate(hash);
        line = line.trimmed();
        if (line.isEmpty())
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            if (!line.endsWith(QLatin1Char(']')))
                return fail(lineNo, QStringLiteral("unterminated section"));
            const QString name = line.mid(1, line.size() - 2).trimmed();
            if (name == QLatin1String("sim")) {
                section = Section::Sim;
            } else if (name.startsWith(QLatin1String("user "))) {
                SimAccount account;
                // Skips the five characters of "user ", so "[user demo]" gives "demo".
                account.user = name.mid(5).trimmed();
                // The user part of a JID: keep it to plain, lower-case names.
                for (const QChar c : account.user) {
                    if (!(c.isLower() || c.isDigit() || c == QLatin1Char('.') || c == QLatin1Char('-')
                            || c == QLatin1Char('_')))
                        return fail(lineNo, QStringLiteral("bad user name \"%1\"").arg(account.user));
                }
                // The look-up runs before the account is appended; otherwise each name would be
                // found as its own duplicate.
                if (account.user.isEmpty() || result.account(account.user))
                    return fail(lineNo, QStringLiteral("missing or repeated user name"));
                result.accounts << account;
                section = Section::User;
            } else {
                return fail(lineNo, QStringLiteral("unknown section \"%1\"").arg(name));
            }
            continue;
        }
        // Only the first '=' separates, so "password = a=b" gives the value "a=b". An index of 0
        // would mean an empty key and is refused like a missing '='.
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0)
            return fail(lineNo, QStringLiteral("expected key = value"));
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        if (section == Section::Sim) {
            bool ok = true;
            if (key == QLatin1String("domain")) {
                result.domain = value;
                ok = !value.isEmpty();
            } else if (key == QLatin1String("seed")) {
                // toUInt() clears ok for negative numbers and text, which the shared check below
                // then reports.
                result.seed = value.toUInt(&ok);
            } else if (key == QLatin1String("history-months")) {
                ok = toInt(value, 0, 120, &result.historyMonths);
            } else if (key == QLatin1String("history-calls-per-day")) {
                ok = toInt(value, 0, 20000, &result.historyCallsPerDay);
            } else if (key == QLatin1String("step-ms")) {
                ok = toInt(value, 1, 600000, &result.stepMs);
            } else if (key == QLatin1String("connected-ms")) {
                ok = toInt(value, 1, 3600000, &result.connectedMs);
            } else if (key == QLatin1String("fax-step-ms")) {
                ok = toInt(value, 1, 600000, &result.faxStepMs);
            } else if (key == QLatin1String("endpoint-password")) {
                result.endpointPassword = value;
            } else {
                return fail(lineNo, QStringLiteral("unknown key \"%1\"").arg(key));
            }
            if (!ok)
                return fail(lineNo, QStringLiteral("bad value for \"%1\"").arg(key));
        } else if (section == Section::User) {
            // The list can't be empty here: Section::User is set only right after an account was
            // appended, and last() is that account.
            SimAccount &account = result.accounts.last();
            if (key == QLatin1String("password"))
                account.password = value;
            else if (key == QLatin1String("name"))
                account.displayName = value;
            else if (key == QLatin1String("numbers"))
                account.numbers = splitList(value);
            else if (key == QLatin1String("phones"))
                account.phones = splitList(value);
            else
                return fail(lineNo, QStringLiteral("unknown key \"%1\"").arg(key));
        } else {
            return fail(lineNo, QStringLiteral("key outside a section"));
        }
    }
    // Waits for the end of the text because an account's keys may come in any order. These errors
    // name the user, since a missing key has no line to point to. Text without a user section
    // passes.
    for (SimAccount &account : result.accounts) {
        if (account.password.isEmpty()) {
            if (error)
                *error = QStringLiteral("user %1 has no password").arg(account.user);
            return false;
        }
        if (account.numbers.isEmpty()) {
            if (error)
                *error = QStringLiteral("user %1 has no number").arg(account.user);
            return false;
        }
        if (account.displayName.isEmpty())
            account.displayName = account.user;
    }
    *config = result;
    return true;
}

// An unreadable file leaves *config as it was; an empty one succeeds and yields the defaults.
bool SimConfig::load(const QString &path, SimConfig *config, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return false;
    }
    return parse(file.readAll(), config, error);
}
