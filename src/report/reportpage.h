#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The bytes of the report page file: every entry followed by CR LF (breaks
// inside an entry stay as they are), in windows-1251, the charset the page's
// head declares. A character windows-1251 lacks is written as "&#N;", N being
// its Unicode code point, so nothing of the text is lost.
// A reply of at most 32 MiB makes a page of about that size; references for
// characters windows-1251 lacks could make it eight times as large, so a page
// past this bound is refused (Error) rather than written.
inline constexpr qsizetype kMaxReportPageBytes = 40 * 1024 * 1024;

QByteArray EncodeReportPage(const QStringList& lines);

// Creates or empties the file at path and writes the page into it. Throws
// Error naming the file and the reason when it cannot be written.
void WriteReportPage(const QString& path, const QStringList& lines);
