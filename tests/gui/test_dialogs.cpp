// The real boxes of the dialogs seam. Their texts may come from outside (a
// service's status line, the report page's script): each must show them as
// the characters they are and open no link, whatever the text holds. Runs
// under a real X server (xvfb), where the desktop's URL opener is xdg-open:
// a stub first in PATH records whatever it is handed.

#include "gui/dialogs.h"
#include "gui/servicepassword.h"
#include "memorypasswordstore.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>

namespace {

enum class Box { Message, Error, Alert, Password };

// Runs show (which opens a modal box and returns when it is closed); once the
// box is up, hands it to inspect, then closes it unless inspect did.
bool WhileShown(const std::function<void()>& show, const std::function<void(QWidget*)>& inspect) {
    bool seen = false;
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QPointer<QWidget> box = QApplication::activeModalWidget();
        if (!box || !box->isVisible())
            return;
        poll.stop();
        seen = true;
        inspect(box);
        if (box && box->isVisible())
            box->close();
    });
    poll.start();
    // The box never came: end the wait instead of hanging.
    QTimer::singleShot(15000, [&] {
        if (QWidget* box = QApplication::activeModalWidget())
            box->close();
    });
    show();
    poll.stop();
    return seen;
}

// What a person (or a screen reader) reads in the label.
QString ReadableText(QLabel* label) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(label);
    return accessible ? accessible->text(QAccessible::Name) : QString();
}

// Clicks over the whole label, so a link anywhere in it would be hit.
void ClickAllOver(QLabel* label) {
    const QSize size = label->size();
    for (int y = size.height() / 4; y < size.height(); y += qMax(1, size.height() / 4))
        for (int x = 2; x < size.width(); x += 5)
            QTest::mouseClick(label, Qt::LeftButton, {}, QPoint(x, y));
}

QLabel* LabelShowing(QWidget* box, const QString& text) {
    for (QLabel* label : box->findChildren<QLabel*>())
        if (label->text() == text)
            return label;
    return nullptr;
}

} // namespace

class TestDialogs : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void outsideTextShownAsCharacters_data();
    void outsideTextShownAsCharacters();
    void passwordPromptSaysWhenItCannotRemember();
    void tokenPromptTakesAPastedToken();

private:
    QString openedUrls() const;

    QTemporaryDir m_stubDir;
    QString m_record;
};

void TestDialogs::initTestCase() {
    QVERIFY(m_stubDir.isValid());
    m_record = m_stubDir.filePath(QStringLiteral("opened.txt"));
    const QString stub = m_stubDir.filePath(QStringLiteral("xdg-open"));
    QFile script(stub);
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + m_record.toLocal8Bit() + "'\n");
    script.close();
    QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    qputenv("PATH", QFile::encodeName(m_stubDir.path()) + ':' + qgetenv("PATH"));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_stubDir.path()));
    qunsetenv("BROWSER");
    qunsetenv("DEFAULT_BROWSER");
}

QString TestDialogs::openedUrls() const {
    QFile record(m_record);
    if (!record.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLocal8Bit(record.readAll());
}

void TestDialogs::outsideTextShownAsCharacters_data() {
    QTest::addColumn<Box>("box");
    QTest::addColumn<QString>("text");

    // A link to a collector on loopback: were it opened, the stub would say so.
    const QString link = QStringLiteral("<a href=\"http://127.0.0.1:9/collect\">Подробнее</a>");
    QTest::newRow("status line in the error box")
        << Box::Error << QStringLiteral("HTTP/1.0 500 %1").arg(link);
    QTest::newRow("alert of the report page")
        << Box::Alert << QStringLiteral("<b>Тарифный сбор</b> %1").arg(link);
    QTest::newRow("message box") << Box::Message << QStringLiteral("<i>RA</i> %1").arg(link);
    QTest::newRow("password prompt") << Box::Password << QStringLiteral("<u>post</u> %1").arg(link);
}

void TestDialogs::outsideTextShownAsCharacters() {
    QFETCH(Box, box);
    QFETCH(QString, text);
    QFile::remove(m_record);
    WidgetDialogs dialogs;
    const QString title = QStringLiteral("Zelmora");

    QString readable;
    bool labelFound = false;
    const bool shown = WhileShown(
        [&] {
            switch (box) {
            case Box::Message:
                dialogs.message(nullptr, title, text);
                break;
            case Box::Error:
                dialogs.error(nullptr, title, text);
                break;
            case Box::Alert:
                dialogs.alert(nullptr, title, text);
                break;
            case Box::Password:
                dialogs.askPassword(nullptr, title, text, QString());
                break;
            }
        },
        [&](QWidget* shownBox) {
            QLabel* label = LabelShowing(shownBox, text);
            if (!label)
                return;
            labelFound = true;
            readable = ReadableText(label);
            ClickAllOver(label);
        });
    QVERIFY(shown);
    QVERIFY(labelFound);
    // The opener runs detached; give a started one the time to write.
    QTest::qWait(1500);
    QCOMPARE(openedUrls(), QString());
    QCOMPARE(readable, text);
}

// With the program module missing there is no keyring: the box says so and
// offers no choice that would be lost.
void TestDialogs::passwordPromptSaysWhenItCannotRemember() {
    const auto keyring = std::make_shared<MemoryPasswordStore>();
    keyring->whyNot = QStringLiteral("Пароль не удастся запомнить. Связка ключей не отвечает.");
    ServiceSettings settings;
    settings.host = QStringLiteral("track.example");
    settings.login = QStringLiteral("post");
    ServicePassword password(settings, keyring);
    WidgetDialogs dialogs;

    QString note;
    bool rememberOffered = true;
    const QString typed = QStringLiteral("Typ12345");
    QString obtained;
    const bool shown = WhileShown([&] { obtained = password.obtain(dialogs, nullptr); },
                                  [&](QWidget* box) {
                                      for (QLabel* label : box->findChildren<QLabel*>())
                                          if (label->isVisible() &&
                                              label->text().contains(QStringLiteral("запомнить")))
                                              note = label->text();
                                      if (auto* remember = box->findChild<QCheckBox*>())
                                          rememberOffered = remember->isEnabled();
                                      if (auto* edit = box->findChild<QLineEdit*>())
                                          QTest::keyClicks(edit, typed);
                                      if (auto* buttons = box->findChild<QDialogButtonBox*>())
                                          buttons->button(QDialogButtonBox::Ok)->click();
                                  });
    QVERIFY(shown);
    QCOMPARE(obtained, typed);
    QVERIFY2(note.startsWith(QStringLiteral("Пароль не удастся запомнить.")), qPrintable(note));
    QVERIFY2(note.contains(keyring->whyNot), qPrintable(note));
    QVERIFY(!rememberOffered);
}

// The token service's prompt takes a token pasted whole (the service's are
// about 1,050 characters), masked, and remembers it in the token's own entry.
void TestDialogs::tokenPromptTakesAPastedToken() {
    const auto keyring = std::make_shared<MemoryPasswordStore>();
    ServiceSettings settings;
    settings.api = ServiceApi::TrackingToken;
    settings.tokenUrl = QStringLiteral("https://postapi.example.ru/tracking/api/external/v1/info");
    ServicePassword token(settings, keyring);
    WidgetDialogs dialogs;
    const QString pasted =
        QStringLiteral("eyJhbGciOiJSUzI1NiJ9.") + QString(1000, u'x') + QStringLiteral(".c2ln");

    QString prompt;
    bool masked = false;
    QString obtained;
    const bool shown = WhileShown([&] { obtained = token.obtain(dialogs, nullptr); },
                                  [&](QWidget* box) {
                                      for (QLabel* label : box->findChildren<QLabel*>())
                                          prompt += label->text();
                                      auto* edit = box->findChild<QLineEdit*>();
                                      if (!edit)
                                          return;
                                      masked = edit->echoMode() == QLineEdit::Password;
                                      // As pasted from the cabinet's page, its line end too.
                                      QGuiApplication::clipboard()->setText(pasted + '\n');
                                      edit->setFocus();
                                      edit->paste();
                                      QGuiApplication::clipboard()->clear();
                                      if (auto* remember = box->findChild<QCheckBox*>())
                                          remember->setChecked(true);
                                      if (auto* buttons = box->findChild<QDialogButtonBox*>())
                                          buttons->button(QDialogButtonBox::Ok)->click();
                                  });
    QVERIFY(shown);
    QVERIFY(masked);
    QCOMPARE(obtained, pasted);
    QVERIFY2(prompt.contains(QStringLiteral("Токен выдается в настройках личного кабинета")),
             qPrintable(prompt));
    QCOMPARE(keyring->entries[QStringLiteral("tracking-token:postapi.example.ru")], pasted);
}

QTEST_MAIN(TestDialogs)
#include "test_dialogs.moc"
