#pragma once

#include <QByteArray>
#include <QString>

// The parts of a fax print job that the backend derives from its arguments and
// environment before it talks to anybody: the job options, the cache file's name and
// place, and the numbering of fax states. Pure functions, so they are testable on their own.
namespace KVFaxJob {

// The backend's exit codes, as the printing system reads them.
enum ExitCode : int { ExitOk = 0, ExitStop = 4, ExitFailed = 5 };

// The fax states in the order their names are tested; unknown names count as FAILED.
enum FaxState : int {
    FaxWaiting = 0,
    FaxNoFile = 1,
    FaxProceeding = 2,
    FaxNoAnswer = 3,
    FaxBusy = 4,
    FaxSending = 5,
    FaxNoFax = 6,
    FaxSent = 7,
    FaxFailed = 8,
};
int faxStateNumber(const QString &stateName);

enum class Outcome { KeepWaiting, InProgress, Sent, Failed };
Outcome outcomeForState(int state);

struct Options {
    bool hasPhone = false;
    QString phone; // percent-decoded
    QString faxPrefix; // percent-decoded, may be empty
    // The number to dial: the prefix followed by the cleaned phone value, so that a "+"
    // in the phone value still becomes "00" behind a prefix.
    QString faxNumber() const;
};
// Digits only, in order; "00" in front when the number begins with "+".
QString cleanedNumber(const QString &number);

// Parses a job's option string the way the printing system writes it.
Options parseOptions(const QByteArray &options);
// Decodes %XX escapes; anything else, including a malformed escape, stays as it is.
QString percentDecoded(const QByteArray &value);

// A CUPS queue name usable as one path component: not empty, not "." or "..", no "/",
// no control characters, at most 127 bytes.
bool isSafeQueueName(const QByteArray &queue);

// "<job> - <title>": bytes below 32, "/" and 127 become "_", the whole name is cut to keep
// one path component (with ".pdf" added when missing) within the file system's limit,
// never inside a UTF-8 sequence.
QByteArray cacheFileName(const QByteArray &jobId, const QByteArray &title);
// The file name with the "pdf" extension appended unless it already ends in ".pdf".
QByteArray withPdfExtension(const QByteArray &fileName);

// The longest file name (in bytes) one path component may have on Linux.
constexpr int MaxFileNameBytes = 255;

} // namespace KVFaxJob
