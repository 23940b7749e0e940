#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// One account of the simulated phone system: the XMPP login and what the phone system
// knows about the user (own numbers and phones).
struct SimAccount {
    QString user;
    QString password;
    QString displayName;
    QStringList numbers; // the user's own numbers; the first is the main line
    QStringList phones; // phone ids offered by getPhoneIds
};

// The simulator's settings, read from a small INI-like file:
//
//   [sim]
//   domain = localhost
//   seed = 7
//   history-months = 4
//   history-calls-per-day = 0  # 0: a few calls a day; e.g. 800 with 4 months gives ~100,000 calls
//   step-ms = 600            # pause between call states
//   connected-ms = 4000      # how long an answered call lasts
//   fax-step-ms = 400        # pause between fax states
//   endpoint-password = ...  # only needed with --server
//   [user demo]
//   password = ...
//   name = Demo User
//   numbers = +4930555010, +4930555019
//   phones = DESK-1, SOFT-1
//
// Unknown keys are errors, so that a misspelt setting does not go unnoticed.
struct SimConfig {
    QString domain = QStringLiteral("localhost");
    quint32 seed = 1;
    int historyMonths = 4;
    int historyCallsPerDay = 0; // average density of the generated call history; 0 keeps the sparse default
    int stepMs = 600;
    int connectedMs = 4000;
    int faxStepMs = 400;
    QString endpointPassword;
    QList<SimAccount> accounts;

    const SimAccount *account(const QString &user) const;

    // Parses the text of a configuration file; on failure returns false and sets *error
    // to "line N: what".
    static bool parse(const QByteArray &text, SimConfig *config, QString *error);
    static bool load(const QString &path, SimConfig *config, QString *error);
};
