#pragma once

#include <QString>
#include <QStringList>

// The most lines a reply page may have. A real page of the service has a few
// thousand; a page of a million line breaks is a few hundred kilobytes
// compressed, and one list entry per line would take far more memory than
// the reply cap allows for.
inline constexpr qsizetype kMaxReplyLines = 1024 * 1024;

// The lines of a reply page, split as TextList splits them. A page of more
// than kMaxReplyLines line breaks throws Error before any line is made.
QStringList ReplyPageLines(const QString& page);
