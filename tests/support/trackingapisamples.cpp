#include "trackingapisamples.h"

#include "sampleoperations.h"

#include <QDateTime>
#include <QList>
#include <QStringList>

namespace TrackingApiSamples {
namespace {

using Operation = SampleOperation;

// One PostalOrderEvent, whose fields become attributes rather than child elements. Only sum may
// leave its attribute out; a nullptr in another field would still write that attribute, with an
// empty value.
struct Event {
    const char* number;
    const char* dateTime;
    const char* type;
    const char* name;
    const char* indexTo;
    const char* indexEvent;
    const char* sum; // nullptr: no SumPaymentForward attribute
};

// The rows differ on purpose-relevant points for a parser: the fourth has "" for country, item
// name, mass, sender and recipient, so those elements are present but empty, while the second has
// nullptr from finance on and lacks them altogether. The last row's "Value=" gives an empty Value
// element among filled ones.
const QList<Operation>& domesticOperations() {
    static const QList<Operation> operations{
        {"2026-12-01T10:15:00.000+04:00", "1", "Приём", "1", "Единичный", "443001", "Самара 443001",
         "Россия", "236000|Калининград 236000",
         "Payment=0;Value=0;MassRate=12500;InsrRate=0;AirRate=0;Rate=0;CustomDuty=0",
         "Заказное письмо 1 класса", "120", "ООО \"Ромашка\"", "СМИРНОВА Е В"},
        {"2026-12-01T18:40:00.000+04:00", "8", "Обработка", "1", "Покинуло место приёма", "443960",
         "Самара ПЖДП Цех франкировки", "Россия", nullptr, nullptr, nullptr, nullptr, nullptr,
         nullptr},
        {"2026-12-02T06:05:00.000+03:00", "8", "Обработка", "2", "Прибыло в сортировочный центр",
         "140961", "Москва АСЦ Цех посылок", "Россия", nullptr, "CustomDuty=0", nullptr, nullptr,
         nullptr, nullptr},
        {"2026-12-03T09:30:00.000+01:00", "8", "Обработка", "8", "Прибыло в место вручения",
         "236000", "Калининград 236000", "", nullptr, nullptr, "", "", "", ""},
        {"2026-12-03T15:12:00.000+01:00", "2", "Вручение", "1", "Вручение адресату", "236000",
         "Калининград 236000", "Россия", "236000|Калининград 236000",
         "Payment=0;Value=;MassRate=0;InsrRate=0;AirRate=0;Rate=450", nullptr, nullptr, nullptr,
         "СМИРНОВА Е В"},
    };
    return operations;
}

// Covers an acceptance without any OperationAddress, then an export whose index and description
// are "" and whose address is therefore written with empty children. That export also has an
// attribute Id of 0 with no attribute Name. The import row lists its finance fields in another
// order than the domestic table and leaves some out.
const QList<Operation>& internationalOperations() {
    static const QList<Operation> operations{
        {"2026-11-20T08:00:00.000+08:00", "1", "Приём", "1", "Единичный", nullptr, nullptr, "Китай",
         nullptr, nullptr, "Мелкий пакет", "340", "Shenzhen Trading Co., Ltd.", "PETROVA A A"},
        {"2026-11-22T14:00:00.000+08:00", "10", "Экспорт", "0", nullptr, "", "", "Китай", nullptr,
         nullptr, nullptr, nullptr, nullptr, nullptr},
        {"2026-12-01T14:30:00.000+03:00", "11", "Импорт", "1", "Международная обработка", "102000",
         "Москва ММПО Цех 1", "Россия", nullptr,
         "MassRate=25000;AirRate=12000;InsrRate=1500;Rate=0", nullptr, nullptr, nullptr, nullptr},
        {"2026-12-01T20:10:00.000+03:00", "14", "Таможенное оформление", "1", "Выпущено таможней",
         "102000", "Москва ММПО Цех 1", "Россия", nullptr, "CustomDuty=0", nullptr, nullptr,
         nullptr, nullptr},
        {"2026-12-02T09:45:00.000+03:00", "8", "Обработка", "7",
         "Покинуло место международного обмена", "102000", "Москва ММПО Цех 1", "Россия", nullptr,
         nullptr, nullptr, nullptr, nullptr, nullptr},
    };
    return operations;
}

// The first sender contains <, > and &, so this table also exercises escaping: "<Книги & Ко>" is
// sent as "&lt;Книги &amp; Ко&gt;". The Payment of 150000 is the same amount that
// cashOnDeliveryEvents() reports, so change them together.
const QList<Operation>& cashOnDeliveryOperations() {
    static const QList<Operation> operations{
        {"2026-12-01T12:00:00.000+04:00", "1", "Приём", "1", "Единичный", "443000", "Самара 443000",
         "Россия", "300000|Тула 300000",
         "Payment=150000;Value=150000;MassRate=18000;InsrRate=900;AirRate=0;Rate=3600",
         "Посылка с объявленной ценностью и наложенным платежом", "2350", "ИП Петров <Книги & Ко>",
         "СИДОРОВ П П"},
        {"2026-12-04T16:20:00.000+03:00", "8", "Обработка", "8", "Прибыло в место вручения",
         "300000", "Тула 300000", "Россия", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
        {"2026-12-05T11:05:00.000+03:00", "2", "Вручение", "1", "Вручение адресату", "300000",
         "Тула 300000", "Россия", nullptr, "Payment=150000", nullptr, nullptr, nullptr,
         "СИДОРОВ П П"},
    };
    return operations;
}

// The answer shows the number written in these rows, not the one asked for; the requested number
// only decides whether the events are sent at all.
const QList<Event>& cashOnDeliveryEvents() {
    static const QList<Event> events{
        {"30000012345", "2026-12-05T11:10:00.000+03:00", "1", "Приём наложенного платежа", "443000",
         "300000", "150000"},
        {"30000012345", "2026-12-06T09:00:00.000+04:00", "3", "Оплата наложенного платежа",
         "443000", "443000", "150000"},
    };
    return events;
}

// Replaces <, >, & and the double quote but leaves the apostrophe alone, so an attribute filled
// from here has to be delimited by double quotes. A nullptr comes out as empty text.
QString escaped(const char* text) {
    return QString::fromUtf8(text).toHtmlEscaped();
}

// An element of the data namespace; nullptr leaves it out.
QString data(const char* name, const char* value) {
    // Only a null pointer drops the element. An empty string passes this test and gives an opening
    // and a closing tag with nothing between, which lets a table row tell "absent" from "empty".
    if (!value)
        return {};
    return QStringLiteral("<ns3:%1>%2</ns3:%1>").arg(QLatin1String(name), escaped(value));
}

// Returns a fragment that uses the ns3 prefix without declaring it, so it is valid only inside an
// element carrying kDeclarations, as historyEnvelope() provides. The optional blocks depend on
// which fields of the operation are null.
QString historyRecord(const QString& number, const Operation& operation) {
    QString xml = QStringLiteral("<ns3:historyRecord><ns3:AddressParameters>");
    if (operation.destination) {
        // "236000|Калининград 236000" gives Index 236000 and the rest as Description. Without a
        // "|" the second part is missing, value(1) yields an empty string, and Description is
        // written empty instead of being left out.
        const QStringList parts = QString::fromUtf8(operation.destination).split(u'|');
        xml += QStringLiteral("<ns3:DestinationAddress>") +
               data("Index", parts.value(0).toUtf8().constData()) +
               data("Description", parts.value(1).toUtf8().constData()) +
               QStringLiteral("</ns3:DestinationAddress>");
    }
    // One non-null field is enough for the block, and data() then drops the other one if it is
    // null. Two empty strings still count as present.
    if (operation.index || operation.description)
        xml += QStringLiteral("<ns3:OperationAddress>") + data("Index", operation.index) +
               data("Description", operation.description) +
               QStringLiteral("</ns3:OperationAddress>");
    xml += QStringLiteral("<ns3:MailDirect><ns3:Id>643</ns3:Id><ns3:Code2A>RU</ns3:Code2A>"
                          "</ns3:MailDirect>");
    // The Id is constant here; only NameRU follows the row. An empty country keeps the block, with
    // an empty NameRU.
    if (operation.country)
        xml += QStringLiteral("<ns3:CountryOper><ns3:Id>643</ns3:Id>") +
               data("NameRU", operation.country) + QStringLiteral("</ns3:CountryOper>");
    xml += QStringLiteral("</ns3:AddressParameters>");

    if (operation.finance) {
        xml += QStringLiteral("<ns3:FinanceParameters>");
        // "Payment=0;Value=" becomes a Payment element holding 0 and an empty Value element. Names
        // and values are inserted without escaping, so the tables must keep them valid as XML. Use
        // nullptr for no parameters: an empty string would split into one field with an empty
        // element name.
        for (const QString& field : QString::fromUtf8(operation.finance).split(u';')) {
            const QStringList pair = field.split(u'=');
            xml += QStringLiteral("<ns3:%1>%2</ns3:%1>").arg(pair.value(0), pair.value(1));
        }
        xml += QStringLiteral("</ns3:FinanceParameters>");
    }

    xml += QStringLiteral("<ns3:ItemParameters>") + data("Barcode", number.toUtf8().constData()) +
           data("ComplexItemName", operation.itemName);
    // The rank accompanies the item name, even an empty one, so a row without a name has just
    // Barcode and, if set, Mass.
    if (operation.itemName)
        xml += QStringLiteral("<ns3:MailRank><ns3:Id>0</ns3:Id><ns3:Name>Без разряда</ns3:Name>"
                              "</ns3:MailRank>");
    xml += data("Mass", operation.mass) + QStringLiteral("</ns3:ItemParameters>");

    xml += QStringLiteral("<ns3:OperationParameters><ns3:OperType>") +
           data("Id", operation.typeId) + data("Name", operation.typeName) +
           QStringLiteral("</ns3:OperType><ns3:OperAttr>") + data("Id", operation.attrId) +
           data("Name", operation.attrName) + QStringLiteral("</ns3:OperAttr>") +
           data("OperDate", operation.date) + QStringLiteral("</ns3:OperationParameters>");

    // Either party brings in the block together with its SendCtg. The last domestic row has only a
    // recipient, so Rcpn is written and Sndr is not.
    if (operation.sender || operation.recipient)
        xml += QStringLiteral("<ns3:UserParameters><ns3:SendCtg><ns3:Id>1</ns3:Id>"
                              "</ns3:SendCtg>") +
               data("Sndr", operation.sender) + data("Rcpn", operation.recipient) +
               QStringLiteral("</ns3:UserParameters>");
    return xml + QStringLiteral("</ns3:historyRecord>");
}

// The namespaces the service declares on every answer, whether used or not.
const char kDeclarations[] = " xmlns:ns2=\"http://www.russianpost.org/custom-duty-info/data\""
                             " xmlns:ns3=\"http://russianpost.org/operationhistory/data\""
                             " xmlns:ns4=\"http://www.russianpost.org/RTM/DataExchangeESPP/Data\""
                             " xmlns:ns5=\"http://russianpost.org/sms-info/data\""
                             " xmlns:ns6=\"http://www.russianpost.org/custom-duty-info/types\""
                             " xmlns:ns7=\"http://russianpost.org/operationhistory\"";

// Expects finished markup, with text already escaped. Only the S prefix is declared here; body has
// to declare every other prefix it uses. The encoding named in the XML declaration must stay in
// step with toUtf8().
QByteArray envelope(const QString& body) {
    return (QStringLiteral("<?xml version='1.0' encoding='UTF-8'?><S:Envelope "
                           "xmlns:S=\"http://www.w3.org/2003/05/soap-envelope\"><S:Body>") +
            body + QStringLiteral("</S:Body></S:Envelope>"))
        .toUtf8();
}

} // namespace

const QList<SampleOperation>* SampleOperationsOf(const QString& number) {
    if (number == QLatin1String(kDomesticItem))
        return &domesticOperations();
    if (number == QLatin1String(kInternationalItem))
        return &internationalOperations();
    if (number == QLatin1String(kCashOnDeliveryItem))
        return &cashOnDeliveryOperations();
    return nullptr;
}

namespace {

// With no records the data element is still sent, self-closed, so an empty history remains a
// successful response rather than a fault.
QByteArray historyEnvelope(const QString& records) {
    const QString data = records.isEmpty()
                             ? QStringLiteral("<ns3:OperationHistoryData/>")
                             : QStringLiteral("<ns3:OperationHistoryData>") + records +
                                   QStringLiteral("</ns3:OperationHistoryData>");
    // kDeclarations begins with a space and can therefore follow the element name directly. Placed
    // on this outer element, it binds ns3 for all the records inside.
    return envelope(QStringLiteral("<ns7:getOperationHistoryResponse") +
                    QLatin1String(kDeclarations) + u'>' + data +
                    QStringLiteral("</ns7:getOperationHistoryResponse>"));
}

// The offices a growing item passes, one after another.
struct Office {
    const char* index;
    const char* name;
    const char* attrId;
    const char* attrName;
};

// The order of the rows is the route, and an office is repeated for each operation done there: the
// first three rows are arrival, sorting and departure at 140961.
const QList<Office>& growingOffices() {
    static const QList<Office> offices{
        {"140961", "Москва АСЦ Цех посылок", "2", "Прибыло в сортировочный центр"},
        {"140961", "Москва АСЦ Цех посылок", "3", "Сортировка"},
        {"140961", "Москва АСЦ Цех посылок", "1", "Покинуло сортировочный центр"},
        {"420300", "Казань АСЦ", "2", "Прибыло в сортировочный центр"},
        {"420300", "Казань АСЦ", "1", "Покинуло сортировочный центр"},
        {"620000", "Екатеринбург 620000", "8", "Прибыло в место вручения"},
    };
    return offices;
}

} // namespace

QByteArray HistoryAnswer(const QString& number) {
    QString records;
    if (const QList<Operation>* const operations = SampleOperationsOf(number))
        for (const Operation& operation : *operations)
            records += historyRecord(number, operation);
    return historyEnvelope(records);
}

void ForEachGrowingOperation(int operations,
                             const std::function<void(const SampleOperation&)>& visit) {
    const QDateTime accepted(QDate(2026, 12, 1), QTime(9, 0), Qt::OffsetFromUTC, 3 * 60 * 60);
    for (int i = 0; i < operations; ++i) {
        const QByteArray date =
            accepted.addSecs(qint64(i) * 6 * 60 * 60).toString(Qt::ISODateWithMs).toUtf8();
        if (i == 0) {
            visit({date.constData(), "1", "Приём", "1", "Единичный", "101000", "Москва 101000",
                   "Россия", nullptr, nullptr, "Посылка", "1500", nullptr, nullptr});
            continue;
        }
        const Office& office = growingOffices().at((i - 1) % growingOffices().size());
        visit({date.constData(), "8", "Обработка", office.attrId, office.attrName, office.index,
               office.name, "Россия", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr});
    }
}

QByteArray GrowingHistoryAnswer(const QString& number, int operations) {
    QString records;
    ForEachGrowingOperation(operations, [&](const SampleOperation& operation) {
        records += historyRecord(number, operation);
    });
    return historyEnvelope(records);
}

// Any number other than kCashOnDeliveryItem gets a response whose output element holds no events.
QByteArray PostalOrderEventsAnswer(const QString& number) {
    QString events;
    if (number == QLatin1String(kCashOnDeliveryItem))
        for (const Event& event : cashOnDeliveryEvents()) {
            // The tag is left open here so that the optional sum can be added before the closing
            // piece. Passing all six texts in one arg() call keeps a percent marker inside one of
            // them from being replaced by the next.
            events +=
                QStringLiteral("<PostalOrderEvent Number=\"%1\" EventDateTime=\"%2\" "
                               "EventType=\"%3\" EventName=\"%4\" IndexTo=\"%5\" "
                               "IndexEvent=\"%6\"")
                    .arg(escaped(event.number), escaped(event.dateTime), escaped(event.type),
                         escaped(event.name), escaped(event.indexTo), escaped(event.indexEvent));
            if (event.sum)
                events += QStringLiteral(" SumPaymentForward=\"%1\"").arg(escaped(event.sum));
            events += QStringLiteral(" CountryEventCode=\"643\" CountryToCode=\"643\"/>");
        }
    return envelope(QStringLiteral("<ns7:PostalOrderEventsForMailResponse") +
                    QLatin1String(kDeclarations) +
                    QStringLiteral("><ns4:PostalOrderEventsForMaiOutput>") + events +
                    QStringLiteral("</ns4:PostalOrderEventsForMaiOutput>"
                                   "</ns7:PostalOrderEventsForMailResponse>"));
}

// The reason is escaped once and serves both as the Reason text and, for every kind but Sender, as
// the content of the detail element. The kind also selects the fault code.
QByteArray FaultAnswer(FaultKind kind, const QString& reason) {
    const QString text = reason.toHtmlEscaped();
    QString detail;
    const char* element = nullptr;
    switch (kind) {
    case FaultKind::Authorization:
        element = "AuthorizationFaultReason";
        break;
    case FaultKind::OperationHistory:
        element = "OperationHistoryFaultReason";
        break;
    case FaultKind::Language:
        element = "LanguageFaultReason";
        break;
    case FaultKind::Sender:
        // Leaves element null, which is what suppresses the Detail block below.
        break;
    }
    // The detail element declares its own prefixes because no response element surrounds a fault.
    // Inside it ns4 takes the meaning from kDeclarations, overriding the one set on S:Fault.
    if (element)
        detail = QStringLiteral("<S:Detail><ns3:%1") + QLatin1String(kDeclarations) +
                 QStringLiteral(">%2</ns3:%1></S:Detail>");
    const QString code =
        kind == FaultKind::Sender ? QStringLiteral("S:Sender") : QStringLiteral("S:Receiver");
    QString fault = QStringLiteral("<S:Fault xmlns:ns4=\"http://www.w3.org/2003/05/soap-envelope\">"
                                   "<S:Code><S:Value>%1</S:Value></S:Code><S:Reason>"
                                   "<S:Text xml:lang=\"ru\">%2</S:Text></S:Reason>")
                        .arg(code, text);
    // The detail is filled in separately and appended after the fault's own markers are replaced,
    // as both templates use %1 and %2 for different things. The Fault element is closed only in
    // the return below.
    if (element)
        fault += detail.arg(QLatin1String(element), text);
    return envelope(fault + QStringLiteral("</S:Fault>"));
}

} // namespace TrackingApiSamples
