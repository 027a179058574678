// The program switched to the token tracking service ("API Трекинга"),
// against its double: typing each sample number shows its report, the path
// the service expects under its own heading; the token comes from the
// environment, the keyring or the prompt and is never written anywhere; a
// refused token is asked again, and the service's other answers end the
// search with their own words. Runs under a real X server (xvfb) because
// showing a report starts Qt WebEngine.

#include "formfixture.h"
#include "gui/settings.h"
#include "memorypasswordstore.h"
#include "reportview/reportbrowser.h"
#include "testfiles.h"
#include "tokenapidouble.h"
#include "tokenapisamples.h"
#include "trackingapisamples.h"

#include <QApplication>
#include <QComboBox>
#include <QDirIterator>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QStringDecoder>
#include <QTest>

using Answer = TokenApiDouble::Answer;
namespace Samples = TrackingApiSamples;

namespace {

constexpr int kTimeoutMs = 60000;

const QString kErrorPrefix = QStringLiteral("Не известная ощибка \n");
const QString kSearchSuffix = QStringLiteral("\n попробуйте еще раз.");
const QString kTokenOrigin = QStringLiteral(
    "Токен выдается в настройках личного кабинета юридического лица на сайте Почты России.");
const QString kNotFound = QStringLiteral("Сведения об отправлении не найдены.");

QString sampleToken() {
    return QString::fromLatin1(TokenApiSamples::SampleToken());
}

// Every file under folder (its subfolders too) whose bytes hold needle.
QStringList filesHolding(const QString& folder, const QByteArray& needle) {
    QStringList found;
    QDirIterator files(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        if (ReadFile(path).contains(needle))
            found.append(path);
    }
    return found;
}

int operationRows(const QString& page) {
    return int(page.count(QLatin1String("<TR VALIGN=\"top\" CLASS=\"row_1_light\"><TD>")));
}

// A window whose settings come from the environment, switched to the token
// service's double the way a user switches the program.
struct TokenSearchFixture {
    enum class TokenFrom { Environment, Keyring, Prompt };

    explicit TokenSearchFixture(TokenFrom from = TokenFrom::Environment) {
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("ZELMORA_SERVICE_API"), QStringLiteral("tracking-token"));
        environment.insert(QStringLiteral("ZELMORA_SERVICE_TOKEN_URL"), service.url());
        if (from == TokenFrom::Environment)
            environment.insert(QStringLiteral("ZELMORA_SERVICE_TOKEN"), sampleToken());
        if (from == TokenFrom::Keyring)
            store->entries[tokenEntry()] = sampleToken();
        fixture.services.environment = environment;
        fixture.services.settings = ReadSettings(QStringList{}, environment);
        fixture.services.passwordStore = store;
        fixture.services.outerSize = [] { return QSize(803, 470); };
    }

    MainWindow& form() { return fixture.shell ? fixture.window() : fixture.create(); }

    // Types the number into the box and presses Enter, as a user does.
    void search(const QString& number) {
        MainWindow& window = form();
        numberBox(window)->setFocus();
        numberBox(window)->lineEdit()->clear();
        QTest::keyClicks(numberBox(window)->lineEdit(), number);
        QTest::keyClick(numberBox(window), Qt::Key_Return);
        QVERIFY(fixture.waitForSearchEnd());
    }

    QString tokenEntry() const {
        return QStringLiteral("tracking-token:127.0.0.1:") + QString::number(service.port());
    }

    // The token is in no file the program keeps: settings, history, report.
    void verifyTokenInNoFile() const {
        const QByteArray token = TokenApiSamples::SampleToken();
        for (const QString& folder : {fixture.appDirectory.path(), fixture.homeDirectory.path(),
                                      fixture.desktopDirectory.path()})
            QCOMPARE(filesHolding(folder, token), QStringList());
        // Nor a part of it long enough to be of use.
        QCOMPARE(filesHolding(fixture.appDirectory.path(), token.mid(100, 40)), QStringList());
    }

    TokenApiDouble service;
    std::shared_ptr<MemoryPasswordStore> store = std::make_shared<MemoryPasswordStore>();
    FormFixture fixture;
};

using TokenFrom = TokenSearchFixture::TokenFrom;

} // namespace

Q_DECLARE_METATYPE(TokenFrom)
Q_DECLARE_METATYPE(Answer)

class TestTokenSearch : public QObject {
    Q_OBJECT

private slots:
    void sampleIsShown_data();
    void sampleIsShown();
    void tokenFromEachSource_data();
    void tokenFromEachSource();
    void refusedToken_data();
    void refusedToken();
    void serviceAnswers_data();
    void serviceAnswers();
};

void TestTokenSearch::sampleIsShown_data() {
    QTest::addColumn<QString>("number");
    QTest::addColumn<int>("operations");
    QTest::addColumn<bool>("expectedPath");
    QTest::newRow("domestic, delivered")
        << QString::fromLatin1(Samples::kDomesticItem) << 0 << false;
    QTest::newRow("international, on its way")
        << QString::fromLatin1(Samples::kInternationalItem) << 5 << true;
    QTest::newRow("cash on delivery")
        << QString::fromLatin1(Samples::kCashOnDeliveryItem) << 0 << false;
}

void TestTokenSearch::sampleIsShown() {
    QFETCH(QString, number);
    QFETCH(int, operations);
    QFETCH(bool, expectedPath);

    TokenSearchFixture s;
    MainWindow& form = s.form();
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    ReportBrowser& browser = *reportView(form);
    QSignalSpy loaded(&browser, &ReportBrowser::loadFinished);

    s.search(number);

    // One request, as the service takes it.
    const auto asked = s.service.requests();
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked.front().queryValue(QStringLiteral("barcodeList")), number);
    QCOMPARE(asked.front().header("Authorization"), "ApiKey " + TokenApiSamples::SampleToken());
    QVERIFY(s.fixture.dialogs.shown.isEmpty());

    // The search closed as a successful one does.
    QVERIFY2(!busyPanel(form)->isVisibleTo(&form), qPrintable(busyText(form)->text()));
    QVERIFY(printButton(form)->isEnabled());
    QCOMPARE(numberBox(form)->itemText(0), number);

    // The page holds the item's events and, only where the service expects
    // more, the path still ahead under its own heading, after the events.
    const QString page = QStringDecoder("windows-1251").decode(ReadFile(s.fixture.reportPath()));
    QVERIFY2(page.contains(number), qPrintable(page));
    if (operations > 0)
        QCOMPARE(operationRows(page), operations);
    else
        QVERIFY(operationRows(page) > 0);
    const qsizetype heading =
        page.indexOf(QStringLiteral("<P CLASS=\"page_TEXT_bold\">Ожидаемый путь</P>"));
    QCOMPARE(heading >= 0, expectedPath);
    if (expectedPath)
        QVERIFY(heading > page.lastIndexOf(QLatin1String("CLASS=\"row_1_light\"><TD>")));
    QVERIFY(page.endsWith(QStringLiteral("</SCRIPT>\r\n")));

    // The view shows it.
    QCOMPARE(browser.currentUrl(), QUrl::fromLocalFile(s.fixture.reportPath()));
    QTRY_VERIFY_WITH_TIMEOUT(!loaded.isEmpty(), kTimeoutMs);
    QCOMPARE(loaded.last().first().toBool(), true);
    s.verifyTokenInNoFile();
}

void TestTokenSearch::tokenFromEachSource_data() {
    QTest::addColumn<TokenFrom>("from");
    QTest::addColumn<bool>("remember");
    QTest::newRow("environment") << TokenFrom::Environment << false;
    QTest::newRow("keyring") << TokenFrom::Keyring << false;
    QTest::newRow("pasted into the prompt, remembered") << TokenFrom::Prompt << true;
    QTest::newRow("pasted into the prompt, for this run") << TokenFrom::Prompt << false;
}

// A token from the environment or the keyring is used without a prompt; one
// pasted into the prompt is kept for the run, and in the keyring when asked;
// two searches ask for it at most once.
void TestTokenSearch::tokenFromEachSource() {
    QFETCH(TokenFrom, from);
    QFETCH(bool, remember);
    TokenSearchFixture s(from);
    if (from == TokenFrom::Prompt)
        s.fixture.dialogs.queuePasswordAnswer(Dialogs::PasswordAnswer{sampleToken(), remember});
    MainWindow& form = s.form();

    s.search(QString::fromLatin1(Samples::kDomesticItem));
    s.search(QString::fromLatin1(Samples::kUnknownItem));

    QCOMPARE(s.fixture.dialogs.passwordPrompts(), from == TokenFrom::Prompt ? 1 : 0);
    if (from == TokenFrom::Prompt) {
        const QString prompt = s.fixture.dialogs.shown.first().text;
        QVERIFY2(prompt.contains(kTokenOrigin), qPrintable(prompt));
        QCOMPARE(s.store->entries.count(s.tokenEntry()), remember ? 1u : 0u);
        QCOMPARE(s.fixture.dialogs.shown.size(), 1);
    } else {
        QVERIFY(s.fixture.dialogs.shown.isEmpty());
    }
    // The token service's own entry alone: no login@host entry is made.
    for (const auto& [entry, secret] : s.store->entries)
        QCOMPARE(entry, s.tokenEntry());
    QCOMPARE(s.service.requests().size(), 2);
    for (const auto& request : s.service.requests())
        QCOMPARE(request.header("Authorization"), "ApiKey " + TokenApiSamples::SampleToken());
    QCOMPARE(busyText(form)->text(), kNotFound);
    s.verifyTokenInNoFile();
}

void TestTokenSearch::refusedToken_data() {
    QTest::addColumn<TokenFrom>("from");
    QTest::addColumn<bool>("forgotten");
    QTest::newRow("remembered token refused") << TokenFrom::Keyring << true;
    QTest::newRow("pasted and remembered token refused") << TokenFrom::Prompt << true;
    QTest::newRow("token from the environment stays") << TokenFrom::Environment << false;
}

// A refused token ends the search as a refused password does, and the
// message says where a token comes from.
void TestTokenSearch::refusedToken() {
    QFETCH(TokenFrom, from);
    QFETCH(bool, forgotten);
    TokenSearchFixture s(from);
    if (from == TokenFrom::Prompt)
        s.fixture.dialogs.queuePasswordAnswer(Dialogs::PasswordAnswer{sampleToken(), true});
    s.service.setAnswer(Answer::RefusedToken);
    MainWindow& form = s.form();
    s.search(QString::fromLatin1(Samples::kDomesticItem));

    QCOMPARE(s.service.requests().size(), 1);
    const QString text = busyText(form)->text();
    QVERIFY2(text.startsWith(kErrorPrefix) && text.endsWith(kSearchSuffix), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("не приняла токен")), qPrintable(text));
    QVERIFY2(text.contains(kTokenOrigin), qPrintable(text));
    QVERIFY(busyPanel(form)->isVisibleTo(&form));
    QVERIFY(!QFile::exists(s.fixture.reportPath()));
    QCOMPARE(s.store->removed, forgotten ? QStringList{s.tokenEntry()} : QStringList{});
    QCOMPARE(s.store->entries.count(s.tokenEntry()), 0u);

    // Forgotten: the next search asks for the token again.
    const int promptsBefore = s.fixture.dialogs.passwordPrompts();
    s.fixture.dialogs.queuePasswordAnswer(std::nullopt);
    s.search(QString::fromLatin1(Samples::kDomesticItem));
    QCOMPARE(s.fixture.dialogs.passwordPrompts() - promptsBefore, forgotten ? 1 : 0);
    if (forgotten) {
        // Without a token the search says where one comes from, and asks nobody.
        const QString missing = busyText(form)->text();
        QVERIFY2(missing.contains(QStringLiteral("ZELMORA_SERVICE_TOKEN")), qPrintable(missing));
        QVERIFY2(missing.contains(kTokenOrigin), qPrintable(missing));
        QCOMPARE(s.service.requests().size(), 1);
    }
}

void TestTokenSearch::serviceAnswers_data() {
    QTest::addColumn<Answer>("answer");
    QTest::addColumn<QString>("panel"); // the whole panel text
    QTest::addColumn<QString>(
        "message"); // or, when panel is empty, the part between prefix and suffix
    QTest::newRow("400: the service's desc")
        << Answer::ValidationError << QString()
        << QStringLiteral("Служба отслеживания не приняла запрос: Validation error: [barcodeList: "
                          "неверный формат ШПИ 14572356012349]");
    QTest::newRow("429: the day's limit")
        << Answer::DailyLimit
        << QStringLiteral("Исчерпан дневной лимит запросов к службе отслеживания (API Трекинга). "
                          "Повторите запрос завтра. Служба просит повторить не раньше чем через 1 "
                          "ч.")
        << QString();
    QTest::newRow("null history") << Answer::NullHistory << kNotFound << QString();
    QTest::newRow("500: the status line")
        << Answer::Status500 << QString() << QStringLiteral("HTTP/1.1 500 Internal Server Error");
}

void TestTokenSearch::serviceAnswers() {
    QFETCH(Answer, answer);
    QFETCH(QString, panel);
    QFETCH(QString, message);
    TokenSearchFixture s;
    s.service.setAnswer(answer);
    MainWindow& form = s.form();
    s.search(QString::fromLatin1(Samples::kDomesticItem));

    QCOMPARE(s.service.requests().size(), 1);
    const QString text = busyText(form)->text();
    if (!panel.isEmpty()) {
        QCOMPARE(text, panel);
    } else {
        QVERIFY2(text.startsWith(kErrorPrefix) && text.endsWith(kSearchSuffix), qPrintable(text));
        QVERIFY2(text.contains(message), qPrintable(text));
    }
    QVERIFY(busyPanel(form)->isVisibleTo(&form));
    QVERIFY(printButton(form)->isEnabled());
    QVERIFY(!QFile::exists(s.fixture.reportPath()));
    // No answer but a refusal drops the token.
    QVERIFY(s.store->removed.isEmpty());
    QVERIFY(s.fixture.dialogs.shown.isEmpty());
}

int main(int argc, char* argv[]) {
    // The web view is created after the application object.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    TestTokenSearch test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_tokensearch.moc"
