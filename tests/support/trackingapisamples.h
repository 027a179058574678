#pragma once

#include <QByteArray>
#include <QString>

// The sample items of the tracking API double and the answers it gives, as
// the service writes them: envelope prefix S, data prefixes ns2 to ns7,
// unqualified cash-on-delivery events, fields left out or written empty,
// dates with milliseconds and the office's own offset. Shared by the tests
// and tools/service-sim.
namespace TrackingApiSamples {

// The account the double accepts; the demo uses it too.
inline constexpr char kLogin[] = "zelmora-demo";
inline constexpr char kPassword[] = "Tr4ck1ngApi";

// Sample items (valid check digits).
inline constexpr char kDomesticItem[] = "14572356012349";       // delivered, several offices
inline constexpr char kInternationalItem[] = "RA123456785CN";   // from China, through customs
inline constexpr char kCashOnDeliveryItem[] = "14572356054325"; // cash on delivery, paid out
inline constexpr char kUnknownItem[] = "RA000000005RU"; // no history; any unknown number too
inline constexpr char kAuthorizationFaultItem[] = "RB111111115CN"; // the account is refused for it

// Items whose history grows by one operation with each request the double
// answers for them (a refresh of the demo list always finds news); any other
// number can be made to grow too (TrackingApiDouble::setGrowing).
inline constexpr char kGrowingItem[] = "RA644000005RU";
inline constexpr char kOtherGrowingItem[] = "RA644000014RU";

// The reason texts the service gives.
inline constexpr char kAuthorizationReason[] = "Ошибка авторизации";
inline constexpr char kBarcodeReason[] = "Неверный формат штрихового идентификатора";
inline constexpr char kLanguageReason[] = "Язык не поддерживается";

enum class FaultKind { Authorization, OperationHistory, Language, Sender };

// The answer to getOperationHistory for a number (an empty history when unknown).
QByteArray HistoryAnswer(const QString& number);
// The answer to getOperationHistory for a growing item answered `operations`
// operations: the acceptance, then processing at one office after another,
// six hours apart.
QByteArray GrowingHistoryAnswer(const QString& number, int operations);
// The answer to PostalOrderEventsForMail for a number (no events when it has none).
QByteArray PostalOrderEventsAnswer(const QString& number);
// A fault as the service sends it (with HTTP status 500). Sender: the
// request itself is wrong (code S:Sender, no detail).
QByteArray FaultAnswer(FaultKind kind, const QString& reason);

} // namespace TrackingApiSamples
