#pragma once

#include <QString>
#include <QStringList>

class HttpClient;

// Turns reportLines (header and result block) into the finished report page;
// for a cash-on-delivery item fetches the item's text through http.
void ComposeReport(QStringList& reportLines, bool cashOnDelivery, const QString& number,
                   const QString& serviceHost, HttpClient& http);
