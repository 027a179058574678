#pragma once

#include "common/result.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

// The text of a zelmora.ini, edited line by line. Setting a key changes only
// that key's line (or adds one to its section), so keys the program does not
// own, their order, blank lines and comments stay as the user wrote them;
// QSettings would write the whole file anew and drop every comment.
class IniText {
public:
    explicit IniText(const QByteArray& text = {});

    // key is "section/name", as QSettings names it. Every line of the key in
    // that section gets value; without one, a line is added after the
    // section's last key, or a new section at the end.
    void setValue(const QString& key, const QString& value);

    QByteArray text() const;

private:
    QList<QByteArray> m_lines;   // without their line ends
    QByteArray m_lineEnd = "\n"; // the file's own: "\r\n" when its first line has it
    bool m_endsWithLineEnd = true;
};

// value written as QSettings reads it back: plain where that is safe, else
// in quotes with its special characters escaped.
QByteArray IniEscapedValue(const QString& value);

// Writes the changes (key → value) into the settings file at path and
// replaces the file in one step (QSaveFile): a reader sees the old file or
// the new one, never a part. A missing file or folder is made.
Result<void> SaveIniChanges(const QString& path, const QMap<QString, QString>& changes);
