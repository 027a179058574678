#pragma once

#include "tracking/trackingrecords.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The result block for an answer of the tracking API: the entries that
// follow ReportHeader in ReportLines, in the shape ComposeReport finishes as
// it finishes the site's block. The sender, recipient, item and weight come
// once above a table with one row per record in time order; a record with
// rates carries the rates call that gives its row of the rates table. The
// cash-on-delivery events stand in the block itself, so ComposeReport is
// then called with cashOnDelivery false; when they could not be fetched, a
// line says so with the reason (eventsFailure). The path the token service
// expects the item to take stands last, under a heading of its own, apart
// from the events. Every text of the service is HTML-escaped.
QStringList BuildRecordsBlock(const QString& number, const QList<HistoryRecord>& history,
                              const QList<PostalOrderEvent>& cashOnDeliveryEvents,
                              const std::optional<QString>& eventsFailure = std::nullopt,
                              const QList<ExpectedStep>& expectedPath = {});

// The heading of the expected path.
const QString& ExpectedPathHeading();

// The line of the report that stands for payment events that could not be
// fetched, before the reason.
const QString& CashOnDeliveryEventsFailedText();

// Kopecks as roubles with two decimals: 125050 -> "1250.50".
QString RoublesText(qint64 kopecks);
