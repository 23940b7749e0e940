#pragma once

#include <QByteArray>
#include <QString>

// Files the simulated phone system serves for download.
namespace SimMedia {

// A mono 16-bit PCM RIFF/WAVE file at 8 kHz: a tone whose pitch depends on `seed`, so that
// different recordings differ.
QByteArray voicemailWav(int seconds, quint32 seed);

// A one-page PDF 1.4 document showing the given lines, with a correct cross-reference table.
QByteArray faxPdf(const QStringList &lines);

} // namespace SimMedia
