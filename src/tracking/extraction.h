#pragma once

#include <QStringList>

// Appends the result block of the site's reply page (responseLines) to
// block and returns whether the page mentions cash on delivery before the
// block ends (ahead of the block counts too).
bool ExtractResultBlock(const QStringList& responseLines, QStringList& block);
