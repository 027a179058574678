#pragma once

#include "common/textlist.h"

#include <QString>
#include <QStringList>

// The history grows to this many entries; a longer loaded file is kept whole.
inline constexpr qsizetype kHistoryCapacity = 10;

// Position of the first entry equal to text (same characters, letter case
// significant), -1 when there is none.
qsizetype FindHistoryEntry(const QStringList& entries, const QString& text);

// The file behind the history list. It remembers the encoding the file was
// last read in, so a file that came with a byte-order mark keeps it.
class HistoryFile {
public:
    // The file's lines. Throws Error naming the file when it cannot be read.
    QStringList load(const QString& path);

    // Every entry followed by CR LF. The file is replaced as a whole, so an
    // interrupted save leaves the previous history; where the directory takes
    // no new file but the file itself is writable, it is rewritten in place.
    // Throws Error naming the file and the reason.
    void save(const QString& path, const QStringList& entries) const;

    TextList::Encoding encoding() const { return m_encoding; }

private:
    TextList::Encoding m_encoding = TextList::Encoding::System;
};
