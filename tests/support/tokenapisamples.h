#pragma once

#include <QByteArray>
#include <QString>

// The token tracking service's answers for the sample items of
// trackingapisamples.h (the same items, the growing ones too), in the shape
// the service writes them: events grouped by stage, the groups' items
// newest first and the last event of a stage repeated in the next, the
// path still ahead as groups marked future, and fields the program does not
// read. Shared by the tests and tools/service-sim.
namespace TokenApiSamples {

// The token the double accepts: JWT-like, as long as the service's (about 1 KB).
const QByteArray& SampleToken();

// The path of the double's address, as the service's.
inline constexpr char kPath[] = "/tracking/api/external/v1/info";

// A sample item the service always answers 429 (the day's limit), for the
// demo and manual runs; tests ask for it with TokenApiDouble::setAnswer.
inline constexpr char kDailyLimitItem[] = "RA042900005RU";

// The answer for a number: its groups, or null groups when it has no history.
QByteArray ItemAnswer(const QString& number);
// The answer for a growing item answered `operations` operations.
QByteArray GrowingItemAnswer(const QString& number, int operations);
// The answer for a number the service knows nothing of.
QByteArray NullHistoryAnswer(const QString& number);
// The 400 answer to a malformed number.
QByteArray ValidationErrorAnswer(const QString& barcodeList);

} // namespace TokenApiSamples
