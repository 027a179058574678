// The tracking API's envelopes as sent and its answers as read: by namespace
// URI and local name, whatever the prefixes, the order, and the fields left
// out or written empty.

#include "common/error.h"
#include "tracking/trackingapi.h"
#include "trackingapisamples.h"

#include <QTest>

namespace {

// The start tag is left open on purpose: the two requests declare different further namespaces,
// and each test adds its own and the closing bracket.
const QByteArray kEnvelopeOpen = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<soap:Envelope "
                                 "xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\" "
                                 "xmlns:oper=\"http://russianpost.org/operationhistory\" "
                                 "xmlns:data=\"http://russianpost.org/operationhistory/data\"";

// Keeps a missing amount apart from zero: 0 gives "0", no value gives "-".
QString amountText(const std::optional<qint64>& amount) {
    return amount ? QString::number(*amount) : QStringLiteral("-");
}

// An invalid time would print as an empty string and look like an empty field, so it gets a word
// of its own. The offset is kept and milliseconds are added: 23:30:00+03:00 becomes
// 23:30:00.000+03:00.
QString dateText(const QDateTime& time) {
    return time.isValid() ? time.toString(Qt::ISODateWithMs) : QStringLiteral("invalid");
}

// One line per record with every field, so a table row can say what it expects.
QStringList summary(const QList<HistoryRecord>& records) {
    // 23 fields joined by bars, so an empty text shows as two bars in a row. The date appears
    // twice, first as the text received and then as parsed, which lets a row tell an unreadable
    // date from a missing one. The amounts follow the order used here, not that of the XML.
    QStringList lines;
    for (const HistoryRecord& r : records)
        lines << QStringList{r.operTypeId,
                             r.operTypeName,
                             r.operAttrId,
                             r.operAttrName,
                             r.operDateText,
                             dateText(r.operDate),
                             r.operationIndex,
                             r.operationPlace,
                             r.destinationIndex,
                             r.destinationPlace,
                             r.operationCountryName,
                             amountText(r.payment),
                             amountText(r.value),
                             amountText(r.massRate),
                             amountText(r.insrRate),
                             amountText(r.airRate),
                             amountText(r.rate),
                             amountText(r.customDuty),
                             r.barcode,
                             r.complexItemName,
                             amountText(r.mass),
                             r.sender,
                             r.recipient}
                     .join(u'|');
    return lines;
}

QStringList summary(const QList<PostalOrderEvent>& events) {
    // The same scheme for the ten fields of an event; the time again comes as text and as parsed.
    QStringList lines;
    for (const PostalOrderEvent& e : events)
        lines << QStringList{e.number,
                             e.eventDateTimeText,
                             dateText(e.eventDateTime),
                             e.eventType,
                             e.eventName,
                             e.indexTo,
                             e.indexEvent,
                             amountText(e.sumPaymentForward),
                             e.countryEventCode,
                             e.countryToCode}
                     .join(u'|');
    return lines;
}

// A whole record written with prefix p for the data namespace; the order of
// its groups as given.
QByteArray record(const QByteArray& p, const QList<QByteArray>& groups) {
    return "<" + p + ":historyRecord>" + groups.join() + "</" + p + ":historyRecord>";
}

// Wraps data into a full SOAP 1.2 answer. With the prefix "S" the envelope is written S:Envelope
// and declares xmlns:S; with an empty prefix it is written Envelope and declares the default
// namespace. The declarations go on the response element, so a row chooses which prefixes are
// known from there down.
QByteArray soapAnswer(const QByteArray& envelopePrefix, const QByteArray& declarations,
                      const QByteArray& responseName, const QByteArray& data) {
    const QByteArray e = envelopePrefix.isEmpty() ? QByteArray() : envelopePrefix + ":";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><" + e + "Envelope xmlns" +
           (envelopePrefix.isEmpty() ? QByteArray() : ":" + envelopePrefix) +
           "=\"http://www.w3.org/2003/05/soap-envelope\"><" + e + "Body><" + responseName +
           declarations + ">" + data + "</" + responseName.split(' ').first() + "></" + e +
           "Body></" + e + "Envelope>";
}

} // namespace

// Tests both directions of the tracking API without a network. Requests are compared with the
// expected bytes; answers are built by soapAnswer() and record() or taken from the samples,
// parsed, and flattened by summary() into lines that a table row can state in full. Faults and
// unusable answers are tested apart, since the first must arrive as TrackingApiFault with a kind
// and the second as a plain Error. The last test covers the decision on cash on delivery.
class TestTrackingApi : public QObject {
    Q_OBJECT

private slots:
    void historyRequest();
    void postalOrderEventsRequest();
    void requestValuesAreEscaped();
    void requestRefusesWhatXmlCannotCarry_data();
    void requestRefusesWhatXmlCannotCarry();
    void historyAnswer_data();
    void historyAnswer();
    void serviceAnswersOfTheSamples();
    void postalOrderEvents_data();
    void postalOrderEvents();
    void faults_data();
    void faults();
    void answersThatAreNoAnswer_data();
    void answersThatAreNoAnswer();
    void cashOnDelivery();
};

// Compares the whole envelope, so element order and namespace prefixes count as well. In this
// operation the request element comes before the authorization header.
void TestTrackingApi::historyRequest() {
    const QByteArray expected =
        kEnvelopeOpen +
        " xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Header/><soap:Body>"
        "<oper:getOperationHistory><data:OperationHistoryRequest><data:Barcode>RA123456785CN"
        "</data:Barcode><data:MessageType>0</data:MessageType><data:Language>RUS</data:Language>"
        "</data:OperationHistoryRequest><data:AuthorizationHeader soapenv:mustUnderstand=\"1\">"
        "<data:login>zelmora</data:login><data:password>Secret12</data:password>"
        "</data:AuthorizationHeader></oper:getOperationHistory></soap:Body></soap:Envelope>";
    QCOMPARE(OperationHistoryRequest(QStringLiteral("RA123456785CN"),
                                     {QStringLiteral("zelmora"), QStringLiteral("Secret12")}),
             expected);
}

// Differs from the history request in three ways: the authorization header comes first, the
// barcode and language are attributes instead of elements, and a further namespace is declared for
// them.
void TestTrackingApi::postalOrderEventsRequest() {
    const QByteArray expected =
        kEnvelopeOpen +
        " xmlns:data1=\"http://www.russianpost.org/RTM/DataExchangeESPP/Data\""
        " xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Header/><soap:Body>"
        "<oper:PostalOrderEventsForMail><data:AuthorizationHeader soapenv:mustUnderstand=\"1\">"
        "<data:login>zelmora</data:login><data:password>Secret12</data:password>"
        "</data:AuthorizationHeader><data1:PostalOrderEventsForMailInput Barcode=\"14572356054325\""
        " Language=\"RUS\"/></oper:PostalOrderEventsForMail></soap:Body></soap:Envelope>";
    QCOMPARE(
        PostalOrderEventsForMailRequest(QStringLiteral("14572356054325"),
                                        {QStringLiteral("zelmora"), QStringLiteral("Secret12")}),
        expected);
}

void TestTrackingApi::requestValuesAreEscaped() {
    // Each value carries characters that XML reserves, in element text and in an attribute. The
    // Cyrillic letter checks the encoding: it must go out as its UTF-8 bytes D0 96.
    const TrackingApiAccount account{QStringLiteral("a&b<c>"), QStringLiteral("p\"q'r Ж")};
    const QByteArray history = OperationHistoryRequest(QStringLiteral("RA1234567\"<CN"), account);
    QVERIFY(history.contains("<data:Barcode>RA1234567&quot;&lt;CN</data:Barcode>"));
    QVERIFY(history.contains("<data:login>a&amp;b&lt;c&gt;</data:login>"));
    QVERIFY(history.contains("<data:password>p&quot;q&apos;r \xd0\x96</data:password>"));
    const QByteArray events =
        PostalOrderEventsForMailRequest(QStringLiteral("RA1234567\"<CN"), account);
    // In an attribute the quote matters most: unescaped, it would end the value after RA1234567
    // and leave the rest as broken markup.
    QVERIFY(events.contains("Barcode=\"RA1234567&quot;&lt;CN\""));
}

// XML 1.0 has no way to write these characters, not even as a character reference, so escaping
// cannot help and the request has to be refused.
void TestTrackingApi::requestRefusesWhatXmlCannotCarry_data() {
    QTest::addColumn<QString>("barcode");
    // The literal is split because a hex escape takes in all hex digits that follow: in one piece,
    // 785C would be read as part of it.
    QTest::newRow("control character") << QStringLiteral("RA12345\x01"
                                                         "785CN");
    // Half of a surrogate pair, which has no UTF-8 form. It is added as a QChar because a literal
    // cannot name such a code point.
    QTest::newRow("lone surrogate")
        << (QStringLiteral("RA12345") + QChar(0xD800) + QStringLiteral("785CN"));
    QTest::newRow("non-character U+FFFE")
        << (QStringLiteral("RA12345") + QChar(0xFFFE) + QStringLiteral("785CN"));
}

void TestTrackingApi::requestRefusesWhatXmlCannotCarry() {
    QFETCH(QString, barcode);
    // The account is left empty, so the barcode is the one thing that can make the call throw.
    QVERIFY_THROWS_EXCEPTION(Error, OperationHistoryRequest(barcode, {}));
    QVERIFY_THROWS_EXCEPTION(Error, PostalOrderEventsForMailRequest(barcode, {}));
}

// The first three rows write the same record in different ways and must all give the same line.
// The later rows leave out, empty or spoil parts of a record, or send several records or none.
void TestTrackingApi::historyAnswer_data() {
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QStringList>("expected");

    // The two declarations are kept as separate strings so that a row can put them on the response
    // element or further down.
    const QByteArray data = " xmlns:d=\"http://russianpost.org/operationhistory/data\"";
    const QByteArray operations = " xmlns:o=\"http://russianpost.org/operationhistory\"";
    const QByteArray address =
        "<d:AddressParameters><d:OperationAddress><d:Index>101000</d:Index><d:Description>Москва "
        "Почтамт</d:Description></d:OperationAddress><d:CountryOper><d:NameRU>Россия</d:NameRU>"
        "</d:CountryOper></d:AddressParameters>";
    // All seven amounts differ, so two fields swapped by the parser would change the summary line.
    const QByteArray finance = "<d:FinanceParameters><d:Payment>0</d:Payment><d:MassRate>12500"
                               "</d:MassRate><d:AirRate>300</d:AirRate><d:InsrRate>10</d:InsrRate>"
                               "<d:Rate>5</d:Rate><d:Value>100</d:Value><d:CustomDuty>7"
                               "</d:CustomDuty></d:FinanceParameters>";
    const QByteArray item = "<d:ItemParameters><d:Barcode>RA123456785CN</d:Barcode>"
                            "<d:ComplexItemName>Письмо</d:ComplexItemName><d:Mass>120</d:Mass>"
                            "</d:ItemParameters>";
    const QByteArray operation =
        "<d:OperationParameters><d:OperType><d:Id>1</d:Id><d:Name>Приём</d:Name></d:OperType>"
        "<d:OperAttr><d:Id>1</d:Id><d:Name>Единичный</d:Name></d:OperAttr><d:OperDate>"
        "2015-01-08T14:50:00.000+03:00</d:OperDate></d:OperationParameters>";
    const QByteArray user =
        "<d:UserParameters><d:Sndr>Иванов</d:Sndr><d:Rcpn>Петров</d:Rcpn></d:UserParameters>";
    // The three bars after the place are the two empty destination fields, which the address does
    // not contain. The amounts stand in summary order: payment 0, value 100, mass rate 12500,
    // insurance 10, air 300, rate 5, customs duty 7.
    const QString full = QStringLiteral(
        "1|Приём|1|Единичный|2015-01-08T14:50:00.000+03:00|2015-01-08T14:50:00.000+03:00|101000|"
        "Москва Почтамт|||Россия|0|100|12500|10|300|5|7|RA123456785CN|Письмо|120|Иванов|Петров");

    // The data namespace is declared on OperationHistoryData here, below the response element, and
    // must still be found.
    QTest::newRow("prefixes S and o, d")
        << soapAnswer("S", operations, "o:getOperationHistoryResponse",
                      "<d:OperationHistoryData" + data + ">" +
                          record("d", {address, finance, item, operation, user}) +
                          "</d:OperationHistoryData>")
        << QStringList{full};
    // Not just the groups are turned round but also the fields within finance and address, so
    // nothing may depend on the position of a sibling.
    QTest::newRow("groups and fields in another order")
        << soapAnswer(
               "soap", operations + data, "o:getOperationHistoryResponse",
               "<d:OperationHistoryData>" +
                   record("d",
                          {user, operation, item,
                           "<d:FinanceParameters><d:CustomDuty>7</d:CustomDuty><d:Rate>5</d:Rate>"
                           "<d:Value>100</d:Value><d:InsrRate>10</d:InsrRate><d:AirRate>300"
                           "</d:AirRate><d:MassRate>12500</d:MassRate><d:Payment>0</d:Payment>"
                           "</d:FinanceParameters>",
                           "<d:AddressParameters><d:CountryOper><d:NameRU>Россия</d:NameRU>"
                           "</d:CountryOper><d:OperationAddress><d:Description>Москва Почтамт"
                           "</d:Description><d:Index>101000</d:Index></d:OperationAddress>"
                           "</d:AddressParameters>"}) +
                   "</d:OperationHistoryData>")
        << QStringList{full};
    // Default namespaces instead of prefixes, redeclared on the way down.
    QByteArray unprefixed = record("d", {address, finance, item, operation, user});
    // Strips the prefix from start and end tags. The names then get their namespace from the xmlns
    // on OperationHistoryData alone, which replaces the one declared on the response element.
    unprefixed.replace("<d:", "<").replace("</d:", "</");
    QTest::newRow("default namespaces")
        << soapAnswer("", " xmlns=\"http://russianpost.org/operationhistory\"",
                      "getOperationHistoryResponse",
                      "<OperationHistoryData xmlns=\"http://russianpost.org/operationhistory/"
                      "data\">" +
                          unprefixed + "</OperationHistoryData>")
        << QStringList{full};
    // Whole groups are absent, and so are fields within those present. A customs duty of 0 was
    // sent and stays "0", while the six amounts left out become "-".
    QTest::newRow("only what real answers often carry")
        << soapAnswer(
               "S", operations + data, "o:getOperationHistoryResponse",
               "<d:OperationHistoryData>" +
                   record("d", {"<d:FinanceParameters><d:CustomDuty>0</d:CustomDuty>"
                                "</d:FinanceParameters><d:ItemParameters><d:Barcode>RA123456785CN"
                                "</d:Barcode></d:ItemParameters><d:OperationParameters>"
                                "<d:OperType><d:Id>8</d:Id><d:Name>Обработка</d:Name></d:OperType>"
                                "<d:OperDate>2015-01-09T06:05:00.123+04:00</d:OperDate>"
                                "</d:OperationParameters>"}) +
                   "</d:OperationHistoryData>")
        << QStringList{QStringLiteral("8|Обработка|||2015-01-09T06:05:00.123+04:00|"
                                      "2015-01-09T06:05:00.123+04:00||||||-|-|-|-|-|-|0|"
                                      "RA123456785CN||-||")};
    // An element with empty content and a self-closing one must read the same: texts stay empty,
    // amounts count as missing and not as zero, and the date is invalid.
    QTest::newRow("fields written empty, both ways")
        << soapAnswer(
               "S", operations + data, "o:getOperationHistoryResponse",
               "<d:OperationHistoryData>" +
                   record("d",
                          {"<d:AddressParameters><d:OperationAddress><d:Index></d:Index>"
                           "<d:Description/></d:OperationAddress></d:AddressParameters>"
                           "<d:FinanceParameters><d:Payment></d:Payment><d:Value/>"
                           "</d:FinanceParameters><d:ItemParameters><d:Mass></d:Mass>"
                           "</d:ItemParameters><d:UserParameters><d:Sndr></d:Sndr>"
                           "</d:UserParameters><d:OperationParameters><d:OperDate></d:OperDate>"
                           "</d:OperationParameters>"}) +
                   "</d:OperationHistoryData>")
        << QStringList{QStringLiteral("|||||invalid||||||-|-|-|-|-|-|-|||-||")};
    // Amounts must be whole numbers: 12.5, 12,50, abc, 1e3 and a lone space all count as missing.
    // Spaces around a number are allowed, so " 7 " gives 7. None of this raises an error, and the
    // barcode next to them is still read.
    QTest::newRow("unreadable amounts count as missing, the rest is kept")
        << soapAnswer(
               "S", operations + data, "o:getOperationHistoryResponse",
               "<d:OperationHistoryData>" +
                   record("d", {"<d:FinanceParameters><d:Payment>12.5</d:Payment><d:Value> "
                                "</d:Value><d:MassRate>12,50</d:MassRate><d:Rate>abc</d:Rate>"
                                "<d:CustomDuty> 7 </d:CustomDuty></d:FinanceParameters>"
                                "<d:ItemParameters><d:Barcode>RA123456785CN</d:Barcode>"
                                "<d:Mass>1e3</d:Mass></d:ItemParameters>"}) +
                   "</d:OperationHistoryData>")
        << QStringList{QStringLiteral("|||||invalid||||||-|-|-|-|-|-|7|RA123456785CN||-||")};
    // Each wrong barcode tries another way in: XX sits in a group of the other namespace, YY in a
    // field of it, ZZ in a field of no namespace, and WW in a record of it. One record with the
    // right barcode must remain.
    QTest::newRow("names of other namespaces are not taken")
        << soapAnswer(
               "S", operations + data + " xmlns:x=\"urn:other\"", "o:getOperationHistoryResponse",
               "<d:OperationHistoryData>" +
                   record("d", {"<x:ItemParameters><d:Barcode>XX</d:Barcode></x:ItemParameters>"
                                "<d:ItemParameters><x:Barcode>YY</x:Barcode><Barcode>ZZ</Barcode>"
                                "<d:Barcode>RA123456785CN</d:Barcode></d:ItemParameters>"}) +
                   "<x:historyRecord><d:ItemParameters><d:Barcode>WW</d:Barcode>"
                   "</d:ItemParameters></x:historyRecord></d:OperationHistoryData>")
        << QStringList{QStringLiteral("|||||invalid||||||-|-|-|-|-|-|-|RA123456785CN||-||")};
    // The first record is the later one: 10:00+01:00 on the 9th is 09:00 UTC, while 23:30+03:00 on
    // the 8th is 20:30 UTC the day before. Keeping this order shows that the parser does not sort,
    // and the printed offsets show that times are not converted.
    QTest::newRow("offsets kept, records in the order sent")
        << soapAnswer(
               "S", operations + data, "o:getOperationHistoryResponse",
               "<d:OperationHistoryData>" +
                   record("d", {"<d:OperationParameters><d:OperDate>2015-01-09T10:00:00.000+01:00"
                                "</d:OperDate></d:OperationParameters>"}) +
                   record("d", {"<d:OperationParameters><d:OperDate>2015-01-08T23:30:00+03:00"
                                "</d:OperDate></d:OperationParameters>"}) +
                   "</d:OperationHistoryData>")
        << QStringList{
               QStringLiteral("||||2015-01-09T10:00:00.000+01:00|2015-01-09T10:00:00.000+01:"
                              "00||||||-|-|-|-|-|-|-|||-||"),
               QStringLiteral("||||2015-01-08T23:30:00+03:00|2015-01-08T23:30:00.000+03:00|"
                              "|||||-|-|-|-|-|-|-|||-||")};
    // An empty history is a valid answer and gives an empty list, in this form and in the next,
    // where the response element has no content at all.
    QTest::newRow("no records") << soapAnswer("S", operations + data,
                                              "o:getOperationHistoryResponse",
                                              "<d:OperationHistoryData/>")
                                << QStringList{};
    QTest::newRow("no history data at all")
        << soapAnswer("S", operations, "o:getOperationHistoryResponse", "") << QStringList{};
}

void TestTrackingApi::historyAnswer() {
    QFETCH(QByteArray, answer);
    QFETCH(QStringList, expected);
    // Comparing whole lists also checks the number of records, so one too many or too few fails as
    // well.
    QCOMPARE(summary(ParseOperationHistoryAnswer(answer)), expected);
}

// Reads the answers that TrackingApiSamples supplies, so the samples and the parser are held to
// the same format.
void TestTrackingApi::serviceAnswersOfTheSamples() {
    using namespace TrackingApiSamples;
    const QList<HistoryRecord> domestic =
        ParseOperationHistoryAnswer(HistoryAnswer(QLatin1String(kDomesticItem)));
    QCOMPARE(domestic.size(), 5);
    // Unlike the records built above, this one has a destination, so those two fields are checked
    // here with real content.
    QCOMPARE(summary(domestic).first(),
             QStringLiteral("1|Приём|1|Единичный|2026-12-01T10:15:00.000+04:00|"
                            "2026-12-01T10:15:00.000+04:00|443001|Самара 443001|236000|"
                            "Калининград 236000|Россия|0|0|12500|0|0|0|0|14572356012349|"
                            "Заказное письмо 1 класса|120|ООО \"Ромашка\"|СМИРНОВА Е В"));
    // 3600 seconds is an offset of +01:00, while the first record has +04:00: each record keeps
    // the offset it was sent with.
    QCOMPARE(domestic.at(3).operDate.offsetFromUtc(), 3600);
    QVERIFY(!HasCashOnDelivery(domestic));
    // An item that is not known gives an empty history, not an error.
    QVERIFY(ParseOperationHistoryAnswer(HistoryAnswer(QLatin1String(kUnknownItem))).isEmpty());
    // The positive case, to go with the domestic item above, whose first record has a payment of
    // 0.
    QVERIFY(HasCashOnDelivery(
        ParseOperationHistoryAnswer(HistoryAnswer(QLatin1String(kCashOnDeliveryItem)))));
}

// Rows on how the events may be written: with or without a namespace, under either spelling of the
// output element, and with attributes missing, empty or unreadable.
void TestTrackingApi::postalOrderEvents_data() {
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QStringList>("expected");

    const QByteArray declarations =
        " xmlns:a=\"http://russianpost.org/operationhistory\" "
        "xmlns:b=\"http://www.russianpost.org/RTM/DataExchangeESPP/Data\"";
    // Neither the element nor its attributes have a prefix, and no default namespace is declared
    // around them, so they belong to no namespace.
    const QByteArray event =
        "<PostalOrderEvent Number=\"1\" EventDateTime=\"2015-01-20T13:44:15.000+03:00\" "
        "EventType=\"1\" EventName=\"Приём\" IndexTo=\"443000\" IndexEvent=\"300000\" "
        "SumPaymentForward=\"150000\" CountryEventCode=\"643\" CountryToCode=\"643\"/>";
    const QString eventLine = QStringLiteral(
        "1|2015-01-20T13:44:15.000+03:00|2015-01-20T13:44:15.000+03:00|1|Приём|443000|300000|"
        "150000|643|643");
    // Puts the given output into a complete answer, so that the rows differ in the output alone.
    const auto answer = [&](const QByteArray& output) {
        return soapAnswer("S", declarations, "a:PostalOrderEventsForMailResponse", output);
    };
    // The same event twice gives two equal lines: events are listed as they come and not merged.
    QTest::newRow("unqualified events, as the service sends them")
        << answer("<b:PostalOrderEventsForMaiOutput>" + event + event +
                  "</b:PostalOrderEventsForMaiOutput>")
        << QStringList{eventLine, eventLine};
    QByteArray qualified = event;
    // Just the element gets the prefix, the attributes stay as they are. The event is
    // self-closing, so there is no end tag to rename.
    qualified.replace("<PostalOrderEvent", "<b:PostalOrderEvent");
    QTest::newRow("qualified events") << answer("<b:PostalOrderEventsForMaiOutput>" + qualified +
                                                "</b:PostalOrderEventsForMaiOutput>")
                                      << QStringList{eventLine};
    // The rows above spell the element with "Mai", this one with "Mail"; the parser has to take
    // both.
    QTest::newRow("the schema's spelling of the output")
        << answer("<b:PostalOrderEventsForMailOutput>" + event +
                  "</b:PostalOrderEventsForMailOutput>")
        << QStringList{eventLine};
    // A missing attribute and an empty one come out alike: empty text, an invalid time, and "-"
    // for the sum.
    QTest::newRow("attributes left out or empty")
        << answer("<b:PostalOrderEventsForMaiOutput><PostalOrderEvent EventName=\"Оплата\" "
                  "SumPaymentForward=\"\"/></b:PostalOrderEventsForMaiOutput>")
        << QStringList{QStringLiteral("||invalid||Оплата|||-||")};
    // 1500.00 is not a whole number, so the sum is dropped and not rounded; the event's number is
    // kept.
    QTest::newRow("an unreadable sum counts as missing")
        << answer("<b:PostalOrderEventsForMaiOutput><PostalOrderEvent Number=\"2\" "
                  "SumPaymentForward=\"1500.00\"/></b:PostalOrderEventsForMaiOutput>")
        << QStringList{QStringLiteral("2||invalid|||||-||")};
    // No namespace and the output's own are accepted, as the rows above show; any other hides the
    // event, and the list stays empty.
    QTest::newRow("events of another namespace are not taken")
        << answer("<b:PostalOrderEventsForMaiOutput><x:PostalOrderEvent xmlns:x=\"urn:other\" "
                  "Number=\"9\"/></b:PostalOrderEventsForMaiOutput>")
        << QStringList{};
    // A response without an output element means no events and is not an error.
    QTest::newRow("no output") << answer("") << QStringList{};
}

void TestTrackingApi::postalOrderEvents() {
    QFETCH(QByteArray, answer);
    QFETCH(QStringList, expected);
    QCOMPARE(summary(ParsePostalOrderEventsAnswer(answer)), expected);
}

// The kind follows from the element in the fault's detail. The message is the reason text if there
// is one, otherwise the detail's text, then the code, and at last a fixed sentence, so it is not
// empty in any of these rows.
void TestTrackingApi::faults_data() {
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<TrackingApiFault::Kind>("kind");
    QTest::addColumn<QString>("message");

    using namespace TrackingApiSamples;
    using Kind = TrackingApiFault::Kind;
    QTest::newRow("authorization, as the service sends it")
        << FaultAnswer(FaultKind::Authorization, QString::fromUtf8(kAuthorizationReason))
        << Kind::Authorization << QStringLiteral("Ошибка авторизации");
    QTest::newRow("operation history")
        << FaultAnswer(FaultKind::OperationHistory, QStringLiteral("Неверный ШПИ"))
        << Kind::OperationHistory << QStringLiteral("Неверный ШПИ");
    QTest::newRow("language") << FaultAnswer(FaultKind::Language, QStringLiteral("Язык"))
                              << Kind::Language << QStringLiteral("Язык");
    // With no detail to tell the kind from, the fault counts as Other, but its reason is still
    // passed on.
    QTest::newRow("no detail: sender")
        << FaultAnswer(FaultKind::Sender, QStringLiteral("Couldn't create SOAP message"))
        << Kind::Other << QStringLiteral("Couldn't create SOAP message");

    // The rows below fill in the inside of the fault by hand, to reach forms that FaultAnswer() is
    // not asked for here.
    const QByteArray open = "<e:Envelope xmlns:e=\"http://www.w3.org/2003/05/soap-envelope\">"
                            "<e:Body><e:Fault>";
    const QByteArray close = "</e:Fault></e:Body></e:Envelope>";
    // Three choices are settled at once: the detail is recognised though it comes before the
    // reason, the first of the two reason texts is taken, and the reason text wins over the
    // shorter text in the detail.
    QTest::newRow("other prefixes, detail first, two reason texts")
        << open +
               "<e:Detail><q:AuthorizationFaultReason "
               "xmlns:q=\"http://russianpost.org/operationhistory/data\">Ошибка"
               "</q:AuthorizationFaultReason></e:Detail><e:Reason><e:Text xml:lang=\"ru\">"
               "Ошибка авторизации</e:Text><e:Text xml:lang=\"en\">Authorization error"
               "</e:Text></e:Reason><e:Code><e:Value>e:Receiver</e:Value></e:Code>" +
               close
        << Kind::Authorization << QStringLiteral("Ошибка авторизации");
    QTest::newRow("no reason text: the detail's")
        << open +
               "<e:Code><e:Value>e:Receiver</e:Value></e:Code><e:Detail>"
               "<LanguageFaultReason xmlns=\"http://russianpost.org/operationhistory/data\">"
               "Язык не поддерживается</LanguageFaultReason></e:Detail>" +
               close
        << Kind::Language << QStringLiteral("Язык не поддерживается");
    // The code is passed on as written, prefix included.
    QTest::newRow("nothing but a code")
        << open + "<e:Code><e:Value>e:Receiver</e:Value></e:Code>" + close << Kind::Other
        << QStringLiteral("e:Receiver");
    QTest::newRow("empty fault") << open + close << Kind::Other
                                 << QStringLiteral("The tracking service answered with a fault");
    // The element has the right local name but a foreign namespace, so it must not be taken for a
    // failed sign-in; the reason text is used as usual.
    QTest::newRow("a reason of another namespace is no authorization fault")
        << open +
               "<e:Reason><e:Text>Отказ</e:Text></e:Reason><e:Detail>"
               "<AuthorizationFaultReason xmlns=\"urn:other\">x</AuthorizationFaultReason>"
               "</e:Detail>" +
               close
        << Kind::Other << QStringLiteral("Отказ");
}

void TestTrackingApi::faults() {
    QFETCH(QByteArray, answer);
    QFETCH(TrackingApiFault::Kind, kind);
    QFETCH(QString, message);
    // The same fault goes through both parsers and then ThrowIfTrackingApiFault(), since each has
    // to report it with the same kind and message.
    for (int operation = 0; operation < 3; ++operation) {
        try {
            if (operation == 0)
                ParseOperationHistoryAnswer(answer);
            else if (operation == 1)
                ParsePostalOrderEventsAnswer(answer);
            else
                ThrowIfTrackingApiFault(answer);
            // Reached when the call returned normally, which would mean that a fault passed for an
            // ordinary answer.
            QFAIL("no fault thrown");
        } catch (const TrackingApiFault& fault) {
            QCOMPARE(fault.kind(), kind);
            QCOMPARE(fault.message(), message);
        }
    }
}

// Each row must end in a plain Error whose message names the cause, so messagePart also tells
// which check turned the answer down.
void TestTrackingApi::answersThatAreNoAnswer_data() {
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("messagePart");

    QTest::newRow("empty") << QByteArray() << QStringLiteral("not well-formed");
    // The br element is not closed, which is fine in HTML but not in XML.
    QTest::newRow("an HTML page") << QByteArray(
                                         "<html><body><h1>502 Bad Gateway</h1><br></body></html>")
                                  << QStringLiteral("not well-formed");
    // The first 900 bytes of a good answer, as after a broken transfer. What arrived before the
    // cut must not be returned as a shorter history.
    QTest::newRow("cut short") << TrackingApiSamples::HistoryAnswer(
                                      QLatin1String(TrackingApiSamples::kDomesticItem))
                                      .left(900)
                               << QStringLiteral("not well-formed");
    // The element names are right, but the envelope's namespace is that of SOAP 1.1.
    QTest::newRow("SOAP 1.1")
        << QByteArray("<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\">"
                      "<s:Body/></s:Envelope>")
        << QStringLiteral("не является сообщением SOAP 1.2");
    QTest::newRow("no body")
        << QByteArray("<S:Envelope xmlns:S=\"http://www.w3.org/2003/05/soap-envelope\"/>")
        << QStringLiteral("нет тела SOAP");
    // A good answer to the other operation. The message names the element that was expected, and
    // the answer must not pass for an empty history.
    QTest::newRow("another operation's answer")
        << TrackingApiSamples::PostalOrderEventsAnswer(QStringLiteral("x"))
        << QStringLiteral("getOperationHistoryResponse");
    // The local name matches and the namespace does not. Compare the row without history data
    // above, where the right namespace makes a valid empty answer.
    QTest::newRow("response of another namespace")
        << soapAnswer("S", " xmlns:o=\"urn:other\"", "o:getOperationHistoryResponse", "")
        << QStringLiteral("getOperationHistoryResponse");
    // The entity is declared but not used anywhere, so it is the DTD itself that gets the answer
    // refused, not an expansion.
    QTest::newRow("a DTD")
        << QByteArray("<!DOCTYPE S [<!ENTITY a \"aaaa\">]><S:Envelope "
                      "xmlns:S=\"http://www.w3.org/2003/05/soap-envelope\"><S:Body/></S:Envelope>")
        << QStringLiteral("DTD");
    // A few kilobytes that unpack into more elements than any answer holds.
    QByteArray manyElements;
    // One more than the limit of 100000 named in the message. Each element is closed at once, so
    // the nesting stays three deep and the limit on depth does not come into it.
    for (int i = 0; i < 100'001; ++i)
        manyElements += "<a/>";
    QTest::newRow("more elements than any answer holds")
        << "<S:Envelope xmlns:S=\"http://www.w3.org/2003/05/soap-envelope\"><S:Body>" +
               manyElements + "</S:Body></S:Envelope>"
        << QStringLiteral("more than 100000 elements");
    QByteArray deep;
    // The elements are left open and the text simply ends, so it is not well-formed either.
    // Expecting "deeper" shows that the depth is checked while reading, before the end of the text
    // is reached.
    for (int i = 0; i < 100; ++i)
        deep += "<a>";
    QTest::newRow("nested without end")
        << "<S:Envelope xmlns:S=\"http://www.w3.org/2003/05/soap-envelope\"><S:Body>" + deep
        << QStringLiteral("deeper");
}

// An answer that cannot be used must not look like a fault of the service: the two are different
// exceptions, and a fault would bring a kind with it that nothing in the answer supports.
void TestTrackingApi::answersThatAreNoAnswer() {
    QFETCH(QByteArray, answer);
    QFETCH(QString, messagePart);
    try {
        ParseOperationHistoryAnswer(answer);
        QFAIL("no error thrown");
    } catch (const TrackingApiFault& fault) {
        QFAIL(qPrintable(QStringLiteral("taken for a fault: ") + fault.message()));
    } catch (const Error& error) {
        QVERIFY2(error.message().contains(messagePart), qPrintable(error.message()));
    }
    // Not a fault either when only a fault is looked for.
    ThrowIfTrackingApiFault(answer);
}

// Cash on delivery takes a payment above zero in at least one record: a missing payment, 0 and a
// negative amount do not count.
void TestTrackingApi::cashOnDelivery() {
    // Three fresh records, none with a payment, so the first check covers the missing value.
    QList<HistoryRecord> records(3);
    QVERIFY(!HasCashOnDelivery(records));
    records[1].payment = 0;
    records[2].payment = -5;
    QVERIFY(!HasCashOnDelivery(records));
    // The smallest amount that counts. The other records still hold 0 and -5, so one record is
    // enough and the rest cannot cancel it.
    records[0].payment = 1;
    QVERIFY(HasCashOnDelivery(records));
}

// Parsing and building need no GUI, so a core application is enough.
QTEST_GUILESS_MAIN(TestTrackingApi)
#include "test_trackingapi.moc"
