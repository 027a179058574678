#pragma once

#include <QString>
#include <QStringMatcher>
#include <QStringView>

// The fixed pieces of the report page.
const QString& ReportHeader();
const QString& ReportFooter();
const QString& RatesTableHead();

// The short pieces the composition inserts or looks for.
QStringView ImageLinkPrefix(); // "http:\\": browsers read the backslashes as slashes
QStringView ImagePathMarker(); // "/images"
QStringView RatesCallMarker(); // ":ShowRatesInfo"
QStringView RateCellStart();   // ends with one blank
QStringView RateCellEnd();
QStringView RateRowStart();
QStringView RateRowEnd();
QStringView RatesTableEnd();
QStringView RatesTableMarker();     // "Пояснения к таблице:"
QStringView CashOnDeliveryMarker(); // "наложенного платежа"
QStringView CashOnDeliveryPath();

// A marker text with its matcher prepared once: the pieces searched run to
// megabytes. The text must outlive the marker (the pieces above do).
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
