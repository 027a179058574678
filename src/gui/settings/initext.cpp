#include "gui/settings/initext.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

bool isSectionLine(const QByteArray& trimmed) {
    return trimmed.startsWith('[') && trimmed.endsWith(']');
}

bool isCommentOrBlank(const QByteArray& trimmed) {
    return trimmed.isEmpty() || trimmed.startsWith(';') || trimmed.startsWith('#');
}

// The section's name as QSettings reads it (percent escapes undone).
QString sectionName(const QByteArray& trimmed) {
    return QString::fromUtf8(QByteArray::fromPercentEncoding(trimmed.mid(1, trimmed.size() - 2)))
        .trimmed();
}

// The key of a "name=value" line; empty for any other line.
QByteArray keyOf(const QByteArray& trimmed) {
    const qsizetype equals = trimmed.indexOf('=');
    return equals <= 0 ? QByteArray() : trimmed.left(equals).trimmed();
}

bool needsQuotes(const QString& value) {
    if (value.isEmpty())
        return false;
    if (value.front().isSpace() || value.back().isSpace())
        return true;
    for (const QChar c : value)
        if (c == QLatin1Char(';') || c == QLatin1Char(',') || c == QLatin1Char('=') ||
            c == QLatin1Char('"') || c == QLatin1Char('\\') || c == QLatin1Char('#') ||
            c.unicode() < 0x20 || c.unicode() == 0x7f)
            return true;
    return false;
}

} // namespace

QByteArray IniEscapedValue(const QString& text) {
    // QSettings reads a leading '@' as the mark of a typed value; "@@" is a plain '@'.
    const QString value = text.startsWith(QLatin1Char('@')) ? QLatin1Char('@') + text : text;
    if (!needsQuotes(value))
        return value.toUtf8();
    QByteArray escaped = "\"";
    for (const QChar c : value) {
        switch (c.unicode()) {
        case '"':
            escaped += "\\\"";
            break;
        case '\\':
            escaped += "\\\\";
            break;
        case '\n':
            escaped += "\\n";
            break;
        case '\r':
            escaped += "\\r";
            break;
        case '\t':
            escaped += "\\t";
            break;
        default:
            if (c.unicode() < 0x20 || c.unicode() == 0x7f)
                escaped += "\\x" + QByteArray::number(c.unicode(), 16);
            else
                escaped += QString(c).toUtf8();
        }
    }
    escaped += '"';
    return escaped;
}

IniText::IniText(const QByteArray& text) {
    if (text.isEmpty())
        return;
    const qsizetype firstEnd = text.indexOf('\n');
    if (firstEnd > 0 && text.at(firstEnd - 1) == '\r')
        m_lineEnd = "\r\n";
    m_endsWithLineEnd = text.endsWith('\n');
    m_lines = text.split('\n');
    if (m_endsWithLineEnd)
        m_lines.removeLast();
    for (QByteArray& line : m_lines)
        if (line.endsWith('\r'))
            line.chop(1);
}

void IniText::setValue(const QString& key, const QString& value) {
    const qsizetype slash = key.lastIndexOf(QLatin1Char('/'));
    const QString general = QStringLiteral("General");
    const QString section = slash < 0 ? general : key.left(slash);
    const QByteArray name = key.mid(slash + 1).toUtf8();
    const QByteArray line = name + '=' + IniEscapedValue(value);

    // Keys before the first section header belong to [General].
    QString current = general;
    bool found = false;
    qsizetype insertAt = section == general ? 0 : -1; // after the section's last key
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        const QByteArray trimmed = m_lines.at(i).trimmed();
        if (isSectionLine(trimmed)) {
            current = sectionName(trimmed);
            if (current == section)
                insertAt = i + 1;
            continue;
        }
        if (current != section || isCommentOrBlank(trimmed))
            continue;
        insertAt = i + 1;
        if (keyOf(trimmed) == name) {
            m_lines[i] = line;
            found = true;
        }
    }
    if (found)
        return;
    if (insertAt >= 0) {
        m_lines.insert(insertAt, line);
        return;
    }
    if (!m_lines.isEmpty() && !m_lines.last().trimmed().isEmpty())
        m_lines.append(QByteArray());
    m_lines.append('[' + section.toUtf8() + ']');
    m_lines.append(line);
    m_endsWithLineEnd = true;
}

QByteArray IniText::text() const {
    QByteArray text = m_lines.join(m_lineEnd);
    if (m_endsWithLineEnd && !m_lines.isEmpty())
        text += m_lineEnd;
    return text;
}

Result<void> SaveIniChanges(const QString& path, const QMap<QString, QString>& changes) {
    const auto failed = [&path](const QString& why) {
        return Failure{
            QStringLiteral("Не удается записать настройки в файл \"%1\": %2").arg(path, why)};
    };
    QByteArray old;
    if (QFile file(path); file.exists()) {
        if (!file.open(QIODevice::ReadOnly))
            return failed(file.errorString());
        old = file.readAll();
    }
    IniText text(old);
    for (auto change = changes.cbegin(); change != changes.cend(); ++change)
        text.setValue(change.key(), change.value());

    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        return failed(QStringLiteral("не удается создать папку \"%1\".").arg(folder));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return failed(file.errorString());
    const QByteArray bytes = text.text();
    if (file.write(bytes) != bytes.size())
        return failed(file.errorString());
    if (!file.commit())
        return failed(file.errorString());
    return {};
}
