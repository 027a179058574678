/*
 * Reads the SOAP replies of the tracking API into plain records. Both parsers build an XmlElement
 * tree, pass it through answerBody, which throws a fault before the response element is looked
 * for, and then walk the entries inside that element. The lookup helpers accept a null parent, so
 * a missing group leaves its fields empty instead of failing the whole answer. A missing envelope,
 * body or response element does throw.
 */
#include "common/error.h"
#include "tracking/trackingapi.h"
#include "tracking/trackingnamespaces.h"
#include "tracking/xmltree.h"

namespace {

using namespace TrackingNs;

// A kopeck or gram amount; empty or unreadable means absent, so that one odd
// field does not hide the rest of the record.
std::optional<qint64> amount(const QString& text) {
    bool ok = false;
    // Whole decimal numbers pass: " 15000 " gives 15000 and "0" gives 0, which stays distinct from
    // absent, while "" and "150.00" clear ok and give nullopt. Negative numbers pass too.
    const qint64 number = text.trimmed().toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return number;
}

std::optional<qint64> dataAmount(const XmlElement* group, QStringView field) {
    return group ? amount(group->childText(kData, field)) : std::nullopt;
}

QString dataText(const XmlElement* group, QStringView field) {
    return group ? group->childText(kData, field) : QString();
}

// Null in, null out lets lookups be chained: without AddressParameters the OperationAddress lookup
// also gets null, and dataText ends the chain with an empty string.
const XmlElement* dataChild(const XmlElement* parent, QStringView name) {
    return parent ? parent->child(kData, name) : nullptr;
}

// Milliseconds are optional in this format. A text it cannot read gives an invalid QDateTime
// rather than an exception, and callers keep the raw text beside the date so that nothing sent is
// lost.
QDateTime isoDateTime(const QString& text) {
    return QDateTime::fromString(text, Qt::ISODateWithMs);
}

// The fault's kind from its detail, its message from the first reason text,
// else from the detail's or the code's text.
[[noreturn]] void throwFault(const XmlElement& fault) {
    static const struct {
        QStringView name;
        TrackingApiFault::Kind kind;
    } reasons[] = {
        {u"AuthorizationFaultReason", TrackingApiFault::Kind::Authorization},
        {u"OperationHistoryFaultReason", TrackingApiFault::Kind::OperationHistory},
        {u"LanguageFaultReason", TrackingApiFault::Kind::Language},
    };
    // Other also means "no known detail yet": the loop below writes only while it holds, so the
    // first known entry settles both kind and detailText, and later ones change neither.
    TrackingApiFault::Kind kind = TrackingApiFault::Kind::Other;
    QString detailText;
    if (const XmlElement* const detail = fault.child(kSoapEnvelope, u"Detail"))
        for (const XmlElement& entry : detail->children) {
            const bool serviceNamespace = entry.namespaceUri == kData ||
                                          entry.namespaceUri == kOperations ||
                                          entry.namespaceUri == kCashOnDeliveryData;
            for (const auto& reason : reasons)
                if (serviceNamespace && entry.name == reason.name &&
                    kind == TrackingApiFault::Kind::Other) {
                    kind = reason.kind;
                    detailText = entry.text;
                }
        }

    // Each source is tried only while the message is still empty. An empty Text does not end the
    // search: with "" followed by "Denied" the message is "Denied".
    QString message;
    if (const XmlElement* const reason = fault.child(kSoapEnvelope, u"Reason"))
        for (const XmlElement* const text : reason->childrenNamed(kSoapEnvelope, u"Text"))
            if (message.isEmpty())
                message = text->text;
    if (message.isEmpty())
        message = detailText;
    if (message.isEmpty())
        if (const XmlElement* const code = fault.child(kSoapEnvelope, u"Code"))
            message = code->childText(kSoapEnvelope, u"Value");
    if (message.isEmpty())
        message = QStringLiteral("The tracking service answered with a fault");
    throw TrackingApiFault(kind, message);
}

// The Body of a SOAP 1.2 answer; a fault in it is thrown.
const XmlElement& answerBody(const XmlElement& envelope) {
    // The namespace decides the version: a SOAP 1.1 envelope has the same local name under another
    // URI and is refused here.
    if (!envelope.is(kSoapEnvelope, u"Envelope"))
        throw Error(QStringLiteral("ответ службы отслеживания не является сообщением SOAP 1.2"));
    const XmlElement* const body = envelope.child(kSoapEnvelope, u"Body");
    if (!body)
        throw Error(QStringLiteral("в ответе службы отслеживания нет тела SOAP"));
    // Must come before the callers look for their response element; otherwise a refused account
    // would surface as a missing element instead of a TrackingApiFault with its kind.
    if (const XmlElement* const fault = body->child(kSoapEnvelope, u"Fault"))
        throwFault(*fault);
    // The reference points into the caller's envelope, which has to outlive it.
    return *body;
}

const XmlElement& response(const XmlElement& body, QStringView name) {
    const XmlElement* const found = body.child(kOperations, name);
    if (!found)
        throw Error(QStringLiteral("в ответе службы отслеживания нет %1").arg(name));
    return *found;
}

HistoryRecord historyRecord(const XmlElement& element) {
    HistoryRecord record;

    const XmlElement* const address = dataChild(&element, u"AddressParameters");
    const XmlElement* const operationAddress = dataChild(address, u"OperationAddress");
    record.operationIndex = dataText(operationAddress, u"Index");
    record.operationPlace = dataText(operationAddress, u"Description");
    const XmlElement* const destination = dataChild(address, u"DestinationAddress");
    record.destinationIndex = dataText(destination, u"Index");
    record.destinationPlace = dataText(destination, u"Description");
    record.operationCountryName = dataText(dataChild(address, u"CountryOper"), u"NameRU");

    const XmlElement* const finance = dataChild(&element, u"FinanceParameters");
    // Without FinanceParameters all seven amounts stay absent. One unreadable amount leaves only
    // its own field absent.
    record.payment = dataAmount(finance, u"Payment");
    record.value = dataAmount(finance, u"Value");
    record.massRate = dataAmount(finance, u"MassRate");
    record.insrRate = dataAmount(finance, u"InsrRate");
    record.airRate = dataAmount(finance, u"AirRate");
    record.rate = dataAmount(finance, u"Rate");
    record.customDuty = dataAmount(finance, u"CustomDuty");

    const XmlElement* const item = dataChild(&element, u"ItemParameters");
    record.barcode = dataText(item, u"Barcode");
    record.complexItemName = dataText(item, u"ComplexItemName");
    record.mass = dataAmount(item, u"Mass");

    const XmlElement* const operation = dataChild(&element, u"OperationParameters");
    const XmlElement* const type = dataChild(operation, u"OperType");
    record.operTypeId = dataText(type, u"Id");
    record.operTypeName = dataText(type, u"Name");
    const XmlElement* const attribute = dataChild(operation, u"OperAttr");
    record.operAttrId = dataText(attribute, u"Id");
    record.operAttrName = dataText(attribute, u"Name");
    record.operDateText = dataText(operation, u"OperDate");
    record.operDate = isoDateTime(record.operDateText);

    const XmlElement* const user = dataChild(&element, u"UserParameters");
    record.sender = dataText(user, u"Sndr");
    record.recipient = dataText(user, u"Rcpn");
    return record;
}

PostalOrderEvent postalOrderEvent(const XmlElement& element) {
    PostalOrderEvent event;
    event.number = element.attribute(u"Number");
    event.eventDateTimeText = element.attribute(u"EventDateTime");
    event.eventDateTime = isoDateTime(event.eventDateTimeText);
    event.eventType = element.attribute(u"EventType");
    event.eventName = element.attribute(u"EventName");
    event.indexTo = element.attribute(u"IndexTo");
    event.indexEvent = element.attribute(u"IndexEvent");
    // An unreadable sum leaves the event in the list, just without an amount.
    event.sumPaymentForward = amount(element.attribute(u"SumPaymentForward"));
    event.countryEventCode = element.attribute(u"CountryEventCode");
    event.countryToCode = element.attribute(u"CountryToCode");
    return event;
}

} // namespace

TrackingApiFault::TrackingApiFault(Kind kind, const QString& reason)
    : Error(reason), m_kind(kind) {}

// An absent payment counts as 0. Payments of absent, 0 and 150000 give true; absent and 0 alone
// give false, as does an empty history.
bool HasCashOnDelivery(const QList<HistoryRecord>& history) {
    for (const HistoryRecord& record : history)
        if (record.payment.value_or(0) > 0)
            return true;
    return false;
}

void ThrowIfTrackingApiFault(const QByteArray& answer) {
    XmlElement envelope;
    try {
        envelope = ReadXmlDocument(answer);
    } catch (const Error&) {
        // The body of a failed HTTP reply may be an HTML page or empty. Returning quietly lets
        // post throw its own error with the status line instead of a parse error.
        return;
    }
    // The Fault is looked for first because answerBody throws a plain Error for other broken
    // envelopes, which have to pass here. Once a Fault is there, answerBody does not return, so
    // its result is ignored.
    if (envelope.is(kSoapEnvelope, u"Envelope"))
        if (const XmlElement* const body = envelope.child(kSoapEnvelope, u"Body"))
            if (body->child(kSoapEnvelope, u"Fault"))
                answerBody(envelope);
}

QList<HistoryRecord> ParseOperationHistoryAnswer(const QByteArray& answer) {
    // Held in a local because body, history and the element pointers below all refer into this
    // tree.
    const XmlElement envelope = ReadXmlDocument(answer);
    const XmlElement& body = answerBody(envelope);
    // Throws when the element is missing, so that an answer to some other request is not taken for
    // an item without operations.
    const XmlElement& history = response(body, u"getOperationHistoryResponse");
    QList<HistoryRecord> records;
    // No OperationHistoryData at all is an item without operations, as an empty one is.
    if (const XmlElement* const data = history.child(kData, u"OperationHistoryData"))
        for (const XmlElement* const record : data->childrenNamed(kData, u"historyRecord"))
            records.append(historyRecord(*record));
    return records;
}

QList<PostalOrderEvent> ParsePostalOrderEventsAnswer(const QByteArray& answer) {
    const XmlElement envelope = ReadXmlDocument(answer);
    const XmlElement& body = answerBody(envelope);
    const XmlElement& events = response(body, u"PostalOrderEventsForMailResponse");
    QList<PostalOrderEvent> found;
    // The service spells its output element without the l; the schema's
    // spelling is taken too, should it ever be corrected.
    const XmlElement* output = events.child(kCashOnDeliveryData, u"PostalOrderEventsForMaiOutput");
    // The second spelling is tried only when the first is absent; if both are there, the first one
    // wins.
    if (!output)
        output = events.child(kCashOnDeliveryData, u"PostalOrderEventsForMailOutput");
    // No output element under either spelling means no events, not an error.
    if (!output)
        return found;
    // The schema leaves the events unqualified; a qualified one is read all the same.
    for (const XmlElement& event : output->children)
        if (event.is(u"", u"PostalOrderEvent") ||
            event.is(kCashOnDeliveryData, u"PostalOrderEvent"))
            found.append(postalOrderEvent(event));
    return found;
}

// The comparison is exact and case-sensitive. Records built by historyRecord have an empty
// direction, so the result is false for them.
bool IsReturnRecord(const HistoryRecord& record) {
    return record.direction == QLatin1String(kReturnDirection);
}
