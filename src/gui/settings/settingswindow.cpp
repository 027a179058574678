/*
 * Builds the settings dialog from a list of field records, each pairing an editor with functions
 * that read its value and check it. The constructor reads the settings through m_source while the
 * tab functions add fields, then keeps what the editors show as initial values and drops the
 * source. After that an edit to a field runs revalidate(), which shows reasons and switches OK.
 * accept() saves only what changes() finds different from the initial values. Secrets stand
 * outside the field list, so they never enter that comparison; the caller fetches them with
 * typedPassword(). The check button tries the present contents, saved or not.
 */
#include "gui/settings/settingswindow.h"

#include "common/apppaths.h"
#include "common/settingssource.h"
#include "gui/dialogs.h"
#include "gui/settings/accountcheck.h"
#include "gui/settings/initext.h"
#include "gui/settings/settingschecks.h"
#include "tracking/tokentracking.h"
#include "tracking/trackingapi.h"
#include "watchlist/watchsettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// The secrets' variables are looked up in two places: secretRow() locks the row when one is set,
// and the check then takes the secret from the environment instead of the empty field.
constexpr char kPasswordVariable[] = "ZELMORA_SERVICE_PASSWORD";
constexpr char kTokenVariable[] = "ZELMORA_SERVICE_TOKEN";

// These are the data of the service list's entries and also the values written under service/api.
// They have to stay lower case, because serviceTab() lowercases the setting before looking it up
// among them.
const QString kTokenService = QStringLiteral("tracking-token");
const QString kApiService = QStringLiteral("tracking-api");
const QString kSiteService = QStringLiteral("site");

const QString kTokenOrigin = QStringLiteral(
    "Токен выдается в настройках личного кабинета юридического лица на сайте Почты России.");

// Texts of the window never come from outside, but a path or an address the
// user typed may be shown in them: plain text, never markup.
QLabel* plainLabel(const QString& text, QWidget* parent = nullptr) {
    auto* label = new QLabel(parent);
    // A QLabel left at its default format guesses whether a text is markup, so a typed "<b>x</b>"
    // would lose its tags. The format stays with the label and covers texts set later too, such as
    // a problem or a check result.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

QLabel* explanationLabel(const QString& text) {
    QLabel* label = plainLabel(text);
    // Wrapping makes the label's height depend on its width, which is why revalidate() asks the
    // layout for a height at the present width.
    label->setWordWrap(true);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

// Starts empty and hidden; revalidate() fills and shows it. The explicit hide() matters: a child
// hidden this way stays hidden when the window itself is shown.
QLabel* problemLabel() {
    QLabel* label = plainLabel(QString());
    label->setWordWrap(true);
    QPalette palette = label->palette();
    // The same red as the border revalidate() draws round the editor (#b00020); change the two
    // together.
    palette.setColor(QPalette::WindowText, QColor(0xB0, 0x00, 0x20));
    label->setPalette(palette);
    label->hide();
    return label;
}

QWidget* pageOf(QGridLayout* grid) {
    auto* page = new QWidget;
    auto* outer = new QVBoxLayout(page);
    // Adding the grid to the page's layout is also what makes the page the parent, and so the
    // owner, of the widgets placed in the grid.
    outer->addLayout(grid);
    // The stretch takes the spare height, so a page with few fields keeps them together at the
    // top.
    outer->addStretch(1);
    return page;
}

} // namespace

// setup is moved from in the first initializer, so the source is built from m_setup. This relies
// on m_setup being declared before m_source, since members are initialized in the order of their
// declaration.
SettingsWindow::SettingsWindow(SettingsWindowSetup setup, Dialogs& dialogs, QWidget* parent)
    : QDialog(parent), m_setup(std::move(setup)), m_dialogs(dialogs),
      m_source(std::make_unique<SettingsSource>(m_setup.settingsFiles, m_setup.environment)) {
    setObjectName(QStringLiteral("settingsWindow"));
    setWindowTitle(QStringLiteral("Настройки"));
    setSizeGripEnabled(true);
    // Wide enough for each explanation to stay on one line.
    setMinimumWidth(720);

    auto* layout = new QVBoxLayout(this);
    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("settingsTabs"));
    // Set before the tab function runs: addField() copies m_tabName into each field, and the
    // summary line names that tab when the field has a problem.
    m_tabName = QStringLiteral("Служба отслеживания");
    m_tabs->addTab(serviceTab(), m_tabName);
    // An installed program is updated by its package.
    if (m_setup.portable) {
        m_tabName = QStringLiteral("Обновление");
        m_tabs->addTab(updateTab(), m_tabName);
    }
    m_tabName = QStringLiteral("Список отслеживания");
    m_tabs->addTab(watchTab(), m_tabName);
    layout->addWidget(m_tabs);

    m_summary = problemLabel();
    m_summary->setObjectName(QStringLiteral("problemSummary"));
    layout->addWidget(m_summary);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // Until this pointer is set, revalidate() returns at once. The summary label and the tabs must
    // therefore be made before it, as the first full pass uses them.
    m_okButton = buttons->button(QDialogButtonBox::Ok);
    m_okButton->setObjectName(QStringLiteral("okButton"));
    m_okButton->setDefault(true);
    QPushButton* cancel = buttons->button(QDialogButtonBox::Cancel);
    cancel->setText(QStringLiteral("Отмена"));
    cancel->setObjectName(QStringLiteral("cancelButton"));
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &SettingsWindow::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &SettingsWindow::reject);

    // What the window shows now is what counts as unchanged.
    for (Field& field : m_fields)
        field.initial = field.value();
    // The source serves construction only. sourceValue() and addField() dereference it, so no
    // field can be added after this point. The initial values are taken just before, not in
    // addField(), because watchTab() replaces the text of its number fields after adding them.
    m_source.reset();
    // The first real check: a value in the settings that cannot be used is marked as soon as the
    // window opens, with OK off until it is corrected.
    revalidate();
}

// Defined here because the header only declares SettingsSource, and the unique_ptr member needs
// the complete type to delete it.
SettingsWindow::~SettingsWindow() = default;

QString SettingsWindow::sourceValue(const char* variable, const char* key,
                                    const QString& fallback) const {
    return m_source->value(variable, key, fallback).trimmed();
}

// Records a field and lays it out in three grid rows: title and editor, explanation, problem.
// value and check are kept and called later, so they must capture what they need by value. The
// returned reference stays good while more fields are added, because a deque does not move its
// elements when it grows at the end.
SettingsWindow::Field& SettingsWindow::addField(QGridLayout& grid, const QString& title,
                                                QWidget* editor, const QString& explanation,
                                                const char* key, const char* variable,
                                                std::function<QString()> value,
                                                std::function<QString()> check) {
    Field& field = m_fields.emplace_back();
    field.key = QLatin1String(key);
    field.variable = QLatin1String(variable);
    field.title = title;
    field.tab = m_tabName;
    field.editor = editor;
    field.value = std::move(value);
    field.check = std::move(check);
    // A variable that is set but empty does not count as an override. An overridden field is
    // neither checked by revalidate() nor reported by changes().
    field.overridden = !m_source->environmentValue(variable).isEmpty();

    // rowCount() is 1 even for an empty grid, so the first field takes rows 1 to 3, the next one
    // starts at 4, and row 0 stays empty with no height.
    const int row = grid.rowCount();
    field.row.append(editor);
    if (!title.isEmpty()) {
        QLabel* label = plainLabel(title + QLatin1Char(':'));
        label->setObjectName(editor->objectName() + QStringLiteral("Label"));
        label->setBuddy(editor);
        grid.addWidget(label, row, 0, Qt::AlignLeft | Qt::AlignVCenter);
        field.row.append(label);
    }
    grid.addWidget(editor, row, 1);
    QString text = explanation;
    if (field.overridden) {
        text += QStringLiteral("\nЗадано переменной окружения %1; здесь не изменяется.")
                    .arg(field.variable);
        // A read-only line can still be selected and copied, which a disabled one does not allow.
        // watchTab() also relies on isReadOnly() to tell whether the file may be chosen.
        if (auto* line = qobject_cast<QLineEdit*>(editor))
            line->setReadOnly(true);
        else
            editor->setEnabled(false);
    }
    QLabel* note = explanationLabel(text);
    note->setObjectName(editor->objectName() + QStringLiteral("Note"));
    grid.addWidget(note, row + 1, 1);
    field.row.append(note);
    // The problem label is left out of field.row on purpose: its visibility belongs to
    // revalidate(). If showServiceFields() handled it as well, it would show an empty label under
    // a field that has no problem.
    field.problem = problemLabel();
    field.problem->setObjectName(editor->objectName() + QStringLiteral("Problem"));
    grid.addWidget(field.problem, row + 2, 1);
    return field;
}

QLineEdit* SettingsWindow::lineField(QGridLayout& grid, const char* objectName,
                                     const QString& title, const QString& explanation,
                                     const char* key, const char* variable, const QString& fallback,
                                     std::function<QString(const QString&)> check) {
    // The text is trimmed on reading, for the initial value, for the check and for saving alike,
    // so adding a space at the end is no change. The signal is connected only after the field is
    // filled and recorded.
    auto* edit = new QLineEdit(sourceValue(variable, key, fallback));
    edit->setObjectName(QLatin1String(objectName));
    addField(
        grid, title, edit, explanation, key, variable, [edit] { return edit->text().trimmed(); },
        [edit, check = std::move(check)] { return check(edit->text().trimmed()); });
    connect(edit, &QLineEdit::textChanged, this, &SettingsWindow::revalidate);
    return edit;
}

QCheckBox* SettingsWindow::checkField(QGridLayout& grid, const char* objectName,
                                      const QString& text, const QString& explanation,
                                      const char* key, const char* variable, bool checked) {
    auto* box = new QCheckBox(text);
    box->setObjectName(QLatin1String(objectName));
    // The box has no title label, since its own text names it, and its check finds no problem, so
    // the summary never has to name it by its empty title.
    box->setChecked(checked);
    addField(
        grid, QString(), box, explanation, key, variable,
        [box] { return box->isChecked() ? QStringLiteral("true") : QStringLiteral("false"); },
        [] { return QString(); });
    connect(box, &QCheckBox::toggled, this, &SettingsWindow::revalidate);
    return box;
}

void SettingsWindow::onlyFor(const QStringList& services) {
    // Acts on the field added last, so it must follow the lineField() call it belongs to, before
    // another field is added. secretRow() does not touch m_fields and takes its services as an
    // argument.
    m_fields.back().services = services;
}

QString SettingsWindow::chosenService() const {
    return m_service->currentData().toString();
}

bool SettingsWindow::isShown(const Field& field) const {
    // An empty list means the field belongs to no single service and is always shown, as with the
    // service choice itself and the fields of the other tabs.
    return field.services.isEmpty() || field.services.contains(chosenService());
}

// Call it before revalidate() when the service changes, since both go by the same choice. With a
// service name the program does not know, no list contains it, so the rows tied to a service are
// all hidden and the choice remains with its problem.
void SettingsWindow::showServiceFields() {
    for (const Field& field : m_fields) {
        if (field.services.isEmpty())
            continue;
        for (QWidget* widget : field.row)
            widget->setVisible(isShown(field));
    }
    for (const ServiceRow& row : m_serviceRows)
        for (QWidget* widget : row.widgets)
            widget->setVisible(row.services.contains(chosenService()));
}

// Builds a secret's row outside m_fields, which is what keeps the secret out of changes() and so
// out of the settings file. remember is an output: it receives the new check box, which the caller
// passes as a member.
QLineEdit* SettingsWindow::secretRow(QGridLayout& grid, const char* objectName,
                                     const char* rememberName, const QString& title,
                                     const QString& note, const char* variable,
                                     const QStringList& services, QCheckBox*& remember) {
    auto* edit = new QLineEdit;
    edit->setObjectName(QLatin1String(objectName));
    edit->setEchoMode(QLineEdit::Password);
    // A token is about 1 KB; a pasted one must come whole.
    edit->setMaxLength(16384);
    remember = new QCheckBox(QStringLiteral("Запомнить"));
    remember->setObjectName(QLatin1String(rememberName));
    remember->setChecked(true);
    auto* line = new QWidget;
    auto* layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(edit, 1);
    layout->addWidget(remember);
    QString text = note;
    // With the variable set, the secret itself is not put in the field; only a placeholder says
    // where it comes from. Disabling the box makes rememberPassword() answer false for this
    // secret.
    if (!m_setup.environment.value(QLatin1String(variable)).isEmpty()) {
        edit->setReadOnly(true);
        edit->setPlaceholderText(QStringLiteral("задан в переменной окружения"));
        remember->setChecked(false);
        remember->setEnabled(false);
        text = QStringLiteral("Задано переменной окружения %1; здесь не изменяется.")
                   .arg(QLatin1String(variable));
    }
    // A secret has no problem label, so its row takes two grid rows where a field takes three.
    const int row = grid.rowCount();
    QLabel* label = plainLabel(title + QLatin1Char(':'));
    label->setObjectName(QLatin1String(objectName) + QStringLiteral("Label"));
    label->setBuddy(edit);
    grid.addWidget(label, row, 0);
    grid.addWidget(line, row, 1);
    QLabel* explanation = explanationLabel(text);
    explanation->setObjectName(QLatin1String(objectName) + QStringLiteral("Note"));
    grid.addWidget(explanation, row + 1, 1);
    // line holds both the editor and its box, so hiding it hides the two together.
    m_serviceRows.push_back({services, {label, line, explanation}});
    return edit;
}

QWidget* SettingsWindow::serviceTab() {
    auto* grid = new QGridLayout;

    m_service = new QComboBox;
    QComboBox* service = m_service;
    service->setObjectName(QStringLiteral("serviceChoice"));
    // The Russian Post's current service first: a new user gets a token, not a login.
    service->addItem(QStringLiteral("API Трекинга Почты России (рекомендуется)"), kTokenService);
    service->addItem(QStringLiteral("API отслеживания Почты России (SOAP, логин и пароль)"),
                     kApiService);
    service->addItem(QStringLiteral("Сайт сведений об отправлениях"), kSiteService);
    const QString api = sourceValue("ZELMORA_SERVICE_API", "service/api", kSiteService);
    // The lookup ignores the letter case of the setting: "SITE" finds the entry "site". The
    // initial value is then "site" as well, so the difference in case alone is not a change and is
    // not written.
    int index = service->findData(api.toLower());
    if (index < 0) {
        // Kept as it stands until the user picks a service the program knows.
        service->addItem(api, api);
        index = service->count() - 1;
    }
    // Done before the signal is connected below, so picking the initial entry triggers nothing;
    // that is why showServiceFields() is called directly later on.
    service->setCurrentIndex(index);
    addField(
        *grid, QStringLiteral("Служба"), service,
        QStringLiteral("API Трекинга — с токеном из личного кабинета; API отслеживания — с "
                       "логином и паролем по договору; сайт — с формой поиска."),
        "service/api", "ZELMORA_SERVICE_API",
        [service] { return service->currentData().toString(); },
        [service] {
            const QString name = service->currentData().toString();
            // A name added from the settings fails here and keeps OK off until a listed service is
            // picked. If the name comes from the environment, the field is overridden, the check
            // is skipped and OK is not held up.
            return name == kTokenService || name == kApiService || name == kSiteService
                       ? QString()
                       : QStringLiteral("Неизвестная служба; выберите одну из списка.");
        });

    // The token service's page.
    QLineEdit* tokenUrl =
        lineField(*grid, "tokenUrlEdit", QStringLiteral("Адрес API Трекинга"),
                  QStringLiteral("Обычно %1.").arg(QLatin1String(kDefaultTokenTrackingUrl)),
                  "service/token_url", "ZELMORA_SERVICE_TOKEN_URL",
                  QLatin1String(kDefaultTokenTrackingUrl), &TokenUrlProblem);
    onlyFor({kTokenService});
    m_token = secretRow(*grid, "tokenEdit", "rememberTokenBox", QStringLiteral("Токен"),
                        QStringLiteral("Пусто — не меняется. ") + kTokenOrigin +
                            QStringLiteral(" «Запомнить» — в связке ключей системы, не в файле."),
                        kTokenVariable, {kTokenService}, m_rememberToken);

    // The SOAP API's page.
    QLineEdit* apiUrl = lineField(
        *grid, "apiUrlEdit", QStringLiteral("Адрес API"),
        QStringLiteral("Обычно %1.").arg(QLatin1String(kDefaultTrackingApiUrl)), "service/api_url",
        "ZELMORA_SERVICE_API_URL", QLatin1String(kDefaultTrackingApiUrl), &ApiUrlProblem);
    onlyFor({kApiService});
    // A file of before the API's own login keeps its one login for the API.
    const QString siteLogin =
        sourceValue("ZELMORA_SERVICE_LOGIN", "service/login", QStringLiteral("post"));
    QLineEdit* apiLogin =
        lineField(*grid, "apiLoginEdit", QStringLiteral("Логин API"),
                  QStringLiteral("Логин доступа к API, выданный Почтой России по договору."),
                  "service/api_login", "ZELMORA_SERVICE_API_LOGIN", siteLogin, &LoginProblem);
    onlyFor({kApiService});
    // While the file has no API login of its own, its site login is the
    // API's too: changing it must not change the API's login unseen.
    if (m_source->fileValue(QStringLiteral("service/api_login")).trimmed().isEmpty())
        m_apiLoginBeforeItsKey =
            m_source->fileValue(QStringLiteral("service/login")).trimmed().isEmpty()
                ? QStringLiteral("post")
                : m_source->fileValue(QStringLiteral("service/login")).trimmed();

    // The site's page.
    QLineEdit* host = lineField(
        *grid, "hostEdit", QStringLiteral("Адрес сайта"),
        QStringLiteral("Имя сервера сайта (и порт), без http://; нужно для службы «сайт»."),
        "service/host", "ZELMORA_SERVICE_HOST", QString(), &ServiceHostProblem);
    onlyFor({kSiteService});
    QLineEdit* login = lineField(*grid, "loginEdit", QStringLiteral("Имя пользователя"),
                                 QStringLiteral("Логин учетной записи сайта."), "service/login",
                                 "ZELMORA_SERVICE_LOGIN", QStringLiteral("post"), &LoginProblem);
    onlyFor({kSiteService});

    m_password = secretRow(
        *grid, "passwordEdit", "rememberBox", QStringLiteral("Пароль"),
        QStringLiteral("Пусто — не меняется. «Запомнить» — в связке ключей системы, не в файле."),
        kPasswordVariable, {kApiService, kSiteService}, m_remember);

    const int row = grid->rowCount();
    m_checkButton = new QPushButton(QStringLiteral("Проверить"));
    m_checkButton->setObjectName(QStringLiteral("checkButton"));
    // Push buttons in a dialog are auto-default and answer Enter when they have the focus.
    // Switched off here, so that Enter goes to OK and does not send a request.
    m_checkButton->setAutoDefault(false);
    m_checkResult = plainLabel(QStringLiteral("Один запрос к службе с введенными данными."));
    m_checkResult->setObjectName(QStringLiteral("checkResult"));
    m_checkResult->setWordWrap(true);
    grid->addWidget(m_checkButton, row, 0, Qt::AlignLeft | Qt::AlignTop);
    grid->addWidget(m_checkResult, row, 1);
    grid->setColumnStretch(1, 1);

    m_check = new AccountCheck(m_setup.httpLimits, this);
    connect(m_check, &AccountCheck::finished, this, &SettingsWindow::showCheckResult);
    connect(m_checkButton, &QPushButton::clicked, this, &SettingsWindow::startCheck);
    // The old result speaks of the service chosen before, so the hint replaces it. The rows are
    // switched first and checked afterwards, which clears the marks of fields that have just been
    // hidden.
    connect(service, &QComboBox::currentIndexChanged, this, [this] {
        showServiceFields();
        m_checkResult->setText(QStringLiteral("Один запрос к службе с введенными данными."));
        revalidate();
    });
    showServiceFields();
    // What "Проверить" asks with: the fields as they stand.
    m_checkSettings = [this, service, host, apiUrl, tokenUrl, login, apiLogin] {
        ServiceSettings settings;
        settings.apiName = service->currentData().toString();
        settings.api = settings.apiName == kTokenService ? ServiceApi::TrackingToken
                       : settings.apiName == kApiService ? ServiceApi::TrackingApi
                                                         : ServiceApi::Site;
        settings.host = host->text().trimmed();
        settings.apiUrl = apiUrl->text().trimmed();
        settings.tokenUrl = tokenUrl->text().trimmed();
        settings.apiLogin = apiLogin->text().trimmed();
        // login carries the login of the chosen service, so startCheck() can build the account
        // from it without asking which service it is.
        settings.login =
            settings.api == ServiceApi::TrackingApi ? settings.apiLogin : login->text().trimmed();
        // Read-only means that the variable is set; the field is then empty and the password has
        // to come from the environment.
        settings.password = m_password->isReadOnly()
                                ? m_setup.environment.value(QLatin1String(kPasswordVariable))
                                : m_password->text();
        settings.token = TokenWithoutWhitespace(
            m_token->isReadOnly() ? m_setup.environment.value(QLatin1String(kTokenVariable))
                                  : m_token->text());
        return settings;
    };
    return pageOf(grid);
}

QWidget* SettingsWindow::updateTab() {
    auto* grid = new QGridLayout;
    lineField(*grid, "updateSiteEdit", QStringLiteral("Сайт обновлений"),
              QStringLiteral("С / в конце; пусто — не проверять. Действует со следующего запуска."),
              "update/site_url", "ZELMORA_UPDATE_SITE_URL", QString(), &UpdateSiteProblem);
    grid->setColumnStretch(1, 1);
    return pageOf(grid);
}

QWidget* SettingsWindow::watchTab() {
    auto* grid = new QGridLayout;
    // The numbers and switches as the watch list reads them: a value out of
    // range or unreadable shows the default the list uses instead.
    const WatchSettings read = ReadWatchSettings(*m_source, m_setup.dataFolder);
    // The fallback passed to lineField() is empty because the text is replaced right after with
    // the value the list really uses. That value becomes the initial one: if the file says "abc",
    // the default is shown, and OK leaves "abc" in the file unless the user edits the field.
    // setting is copied into the check, which outlives this call.
    const auto number = [this, grid](const char* objectName, const QString& title,
                                     const QString& explanation,
                                     const WatchNumberSettingKey& setting, int value) {
        QLineEdit* edit = lineField(
            *grid, objectName, title, explanation.arg(setting.minimum).arg(setting.maximum),
            setting.key, setting.variable, QString(), [setting](const QString& text) {
                return NumberProblem(text, setting.minimum, setting.maximum);
            });
        edit->setText(QString::number(value));
        // Room for an int with its sign, at most 11 characters ("-2147483648"), so the value set
        // above is not cut.
        edit->setMaxLength(12);
    };
    number("intervalEdit", QStringLiteral("Обновлять каждые, мин"),
           QStringLiteral("От %1 до %2 (неделя); 0 — только по кнопке."), kWatchIntervalSetting,
           read.intervalMinutes);
    number("dailyLimitEdit", QStringLiteral("Запросов в сутки"),
           QStringLiteral("Запросов к службе за сутки, от %1 до %2."), kWatchDailyLimitSetting,
           read.dailyLimit);
    number("parallelEdit", QStringLiteral("Запросов одновременно"),
           QStringLiteral("Запросов к службе одновременно, от %1 до %2."), kWatchParallelSetting,
           read.parallel);
    checkField(*grid, "noticesBox", QStringLiteral("Уведомления"),
               QStringLiteral("Сообщать на рабочем столе о новых операциях по отправлениям."),
               kWatchNoticesSetting.key, kWatchNoticesSetting.variable, read.notices);
    checkField(*grid, "autoArchiveBox", QStringLiteral("Врученные — в архив"),
               QStringLiteral("Врученные отправления уходят из списка в архив при проверке."),
               kWatchAutoArchiveSetting.key, kWatchAutoArchiveSetting.variable, read.autoArchive);

    const QString dataFolder = m_setup.dataFolder;
    QLineEdit* database = lineField(
        *grid, "databaseEdit", QStringLiteral("Файл списка"),
        QStringLiteral(
            "Пусто — watchlist.sqlite в папке данных; действует после перезапуска программы."),
        kWatchDatabaseSetting.key, kWatchDatabaseSetting.variable, QString(),
        [dataFolder](const QString& path) { return DatabaseProblem(path, dataFolder); });
    // Folder and name are joined as they stand, so dataFolder has to end with its separator.
    database->setPlaceholderText(dataFolder + QStringLiteral("watchlist.sqlite"));
    if (!database->isReadOnly()) {
        auto* choose = new QPushButton(QStringLiteral("Выбрать…"));
        choose->setObjectName(QStringLiteral("chooseDatabaseButton"));
        choose->setAutoDefault(false);
        // This is the index of the item in the layout, not a grid row; getItemPosition() turns it
        // into the row, and the button goes into column 2, beside the editor in column 1.
        const int row = grid->indexOf(database);
        int line = 0, column = 0, rows = 0, columns = 0;
        grid->getItemPosition(row, &line, &column, &rows, &columns);
        grid->addWidget(choose, line, 2);
        connect(choose, &QPushButton::clicked, this, [this, database, dataFolder] {
            // A save dialog lets the user name a file that does not exist yet. The overwrite
            // question is off because choosing an existing list only puts its path in the field.
            // Cancelling returns an empty path, and the field keeps its text.
            const QString path = QFileDialog::getSaveFileName(
                this, QStringLiteral("Файл списка отслеживания"),
                database->text().isEmpty() ? dataFolder : database->text(),
                QStringLiteral("База списка (*.sqlite);;Все файлы (*)"), nullptr,
                QFileDialog::DontConfirmOverwrite);
            if (!path.isEmpty())
                database->setText(path);
        });
    }
    grid->setColumnStretch(1, 1);
    return pageOf(grid);
}

// Runs over all the fields at each edit, not just the edited one, since OK and the summary depend
// on them together. It sets everything anew, so a mark goes away once its cause is gone.
void SettingsWindow::revalidate() {
    // Fields are filled while the window is made; they are checked once it is whole.
    if (!m_okButton)
        return;
    QString first;
    for (const Field& field : m_fields) {
        // A field another service asks with keeps nobody from OK.
        const QString problem = field.overridden || !isShown(field) ? QString() : field.check();
        field.problem->setText(problem);
        field.problem->setVisible(!problem.isEmpty());
        field.editor->setProperty("invalid", !problem.isEmpty());
        field.editor->setStyleSheet(
            problem.isEmpty() ? QString() : QStringLiteral("border: 1px solid #b00020;"));
        // Only the first problem is named, in the order the fields were added, which follows the
        // tabs from left to right. It helps when the faulty field is on a tab that is not in
        // front.
        if (first.isEmpty() && !problem.isEmpty())
            first =
                QStringLiteral("Исправьте поле «%1» на вкладке «%2».").arg(field.title, field.tab);
    }
    m_summary->setText(first);
    m_summary->setVisible(!first.isEmpty());
    m_okButton->setEnabled(first.isEmpty());
    // A reason shown takes room: the window grows rather than cut it off.
    if (isVisible()) {
        // The window only grows: if 480 is needed at a height of 450 it becomes 480, and it stays
        // so when the reason disappears. Before it is first shown there is no need to resize it
        // here.
        const int needed = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width())
                                                         : layout()->totalSizeHint().height();
        if (needed > height())
            resize(width(), needed);
    }
}

// Compares with the initial values, not with the file, so a field edited and then set back is not
// reported.
QMap<QString, QString> SettingsWindow::changes() const {
    QMap<QString, QString> changed;
    for (const Field& field : m_fields)
        if (!field.overridden && field.value() != field.initial)
            changed.insert(field.key, field.value());
    const QString siteLoginKey = QStringLiteral("service/login");
    const QString apiLoginKey = QStringLiteral("service/api_login");
    // Example: the file has the login "shop" and no API login, so both fields show "shop". If the
    // user changes only the site's login to "office", service/api_login = "shop" is added;
    // otherwise the API's login would turn into "office" at the next reading. An API login the
    // user edited is already in the map and is left alone.
    if (m_apiLoginBeforeItsKey && changed.contains(siteLoginKey) && !changed.contains(apiLoginKey))
        for (const Field& field : m_fields)
            if (field.key == apiLoginKey)
                // A login the environment sets is not the file's to keep.
                changed.insert(apiLoginKey,
                               field.overridden ? *m_apiLoginBeforeItsKey : field.value());
    return changed;
}

// A secret from the environment is answered as empty, so the caller does not take it for something
// typed and store it. The token goes through the same clean-up as in the check, while the password
// is returned exactly as typed, spaces included.
QString SettingsWindow::typedPassword() const {
    if (chosenService() == kTokenService)
        return m_token->isReadOnly() ? QString() : TokenWithoutWhitespace(m_token->text());
    return m_password->isReadOnly() ? QString() : m_password->text();
}

bool SettingsWindow::rememberPassword() const {
    const QCheckBox* remember = chosenService() == kTokenService ? m_rememberToken : m_remember;
    // The box is disabled when the environment sets the secret, and then the answer is no whatever
    // its mark.
    return remember->isEnabled() && remember->isChecked();
}

void SettingsWindow::accept() {
    // Checked again because accept() is a public slot and can be reached without the OK button;
    // the button's state then carries the verdict.
    revalidate();
    if (!m_okButton->isEnabled())
        return;
    const QMap<QString, QString> changed = changes();
    // With nothing changed the file is not touched, so OK also works where it could not be
    // written.
    if (!changed.isEmpty()) {
        if (const Result<void> saved = SaveIniChanges(m_setup.settingsFiles.value(0), changed);
            !saved) {
            m_dialogs.error(this, ApplicationTitle(), saved.error());
            return;
        }
    }
    // Named with its class because a plain accept() would call this override again. It is reached
    // only after saving succeeded or was not needed.
    QDialog::accept();
}

void SettingsWindow::startCheck() {
    const ServiceSettings settings = m_checkSettings();
    // Off until showCheckResult() turns it on again, so one check runs at a time. This needs
    // finished to arrive for each start, including one that fails.
    m_checkButton->setEnabled(false);
    m_checkResult->setText(QStringLiteral("Проверка…"));
    // The account's second part is the secret the chosen service works with: the token for the
    // token service, the password for the others.
    m_check->start(settings,
                   ServiceAccount{settings.login, settings.api == ServiceApi::TrackingToken
                                                      ? settings.token
                                                      : settings.password});
}

void SettingsWindow::showCheckResult(const AccountCheckResult& result) {
    m_checkButton->setEnabled(true);
    m_checkResult->setText(result.text);
}
