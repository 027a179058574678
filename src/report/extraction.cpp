#include "report/extraction.h"

bool ExtractResultBlock(const QStringList&, QStringList&)
{
    return false;
}
