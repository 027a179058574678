#pragma once

#include "common/result.h"

#include <QByteArray>
#include <QString>

class QIODevice;

// The most an import reads. A list of ten thousand numbers with their names
// is well under a megabyte; a bigger file is no list of numbers, and reading
// it whole would hold the program for seconds and hundreds of megabytes.
inline constexpr qint64 kImportLimitBytes = 16 * 1024 * 1024;

// The bytes of an import from an open device (the standard input), reading
// no more than limit and one byte: a failure when it holds more, cannot be
// read or is no text (a NUL byte in it).
Result<QByteArray> ReadImportInput(QIODevice& input, qint64 limit = kImportLimitBytes);

// The same for a regular file, named in the failure as the user gave it;
// anything else (a pipe, a device, a folder) is refused before it is opened.
Result<QByteArray> ReadImportFile(const QString& path, qint64 limit = kImportLimitBytes);
