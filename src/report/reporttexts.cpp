#include "report/reporttexts.h"

const QString& ReportHeader()
{
    static const QString text;
    return text;
}

const QString& ReportFooter()
{
    static const QString text;
    return text;
}

const QString& RatesTableHead()
{
    static const QString text;
    return text;
}
