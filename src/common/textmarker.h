#pragma once

#include <QStringMatcher>
#include <QStringView>

// A marker text with its matcher prepared once: the pieces searched run to
// megabytes. The text must outlive the marker: the fixed texts it is made
// from are static.
class TextMarker {
public:
    explicit TextMarker(QStringView text) : m_matcher(text), m_length(text.size()) {}

    // Position of the first occurrence in text, -1 when there is none.
    qsizetype indexIn(QStringView text) const {
        return text.size() < m_length ? -1 : m_matcher.indexIn(text);
    }
    bool isIn(QStringView text) const { return indexIn(text) >= 0; }

private:
    QStringMatcher m_matcher;
    qsizetype m_length;
};
