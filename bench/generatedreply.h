#pragma once

#include <QByteArray>

// A realistic windows-1251 result page of the tracking service of about
// `bytes` bytes (never more): head with its meta charset, navigation and
// scripts, then the result block with operation rows carrying image links
// and rates calls, the table explanation and the stop marker, then the
// site's footer. It never mentions cash on delivery.
QByteArray GenerateResultReply(qint64 bytes);

// The Content-Type header the service sends with it.
inline constexpr char kGeneratedReplyContentType[] = "text/html; charset=windows-1251";
