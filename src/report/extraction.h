#pragma once

#include <QStringList>

// Appends the result block of the service's page (responseLines) to
// reportLines and returns whether the page mentions cash on delivery.
bool ExtractResultBlock(const QStringList& responseLines, QStringList& reportLines);
