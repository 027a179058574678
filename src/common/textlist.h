#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// An ordered list of texts with the line and encoding rules the program's
// files share: lines end at CR LF, lone CR or lone LF when read and with
// CR LF when written; a byte-order mark selects the encoding when read and is
// written back when the list was read with one.
class TextList {
public:
    enum class Encoding { System, Utf8, Utf16LE, Utf16BE };

    TextList() = default;
    explicit TextList(QStringList entries) : m_entries(std::move(entries)) {}

    QStringList& entries() { return m_entries; }
    const QStringList& entries() const { return m_entries; }
    qsizetype count() const { return m_entries.size(); }

    // Replaces the entries by the lines of text. A break at the very end adds
    // no entry; an empty line elsewhere is an empty entry.
    void setText(const QString& text);
    // Every entry followed by CR LF, the last one included.
    QString text() const;

    // Encoding the list was last loaded in (System until a load found a mark).
    Encoding encoding() const { return m_encoding; }
    void setEncoding(Encoding encoding) { m_encoding = encoding; }

    // Decodes bytes as a file holds them and makes their lines the entries.
    void setBytes(const QByteArray& bytes);
    // The bytes a save writes: text() in the list's encoding, mark included.
    QByteArray toBytes() const;

    // Throw Error naming the file and the reason on failure.
    void loadFromFile(const QString& path);
    void saveToFile(const QString& path) const;

    static QStringList splitLines(const QString& text);

private:
    QStringList m_entries;
    Encoding m_encoding = Encoding::System;
};
