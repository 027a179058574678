/*
 * Runs one verb of the watch list from the terminal and turns its outcome into an exit code.
 * RunWatchCommandLine wraps the standard streams and reads the settings; RunWatchCommand answers
 * help, has parse turn the arguments into a Call, opens the list and passes the Call to the
 * matching method of Verbs. copy leaves before that, because it opens two lists of its own.
 * Results go to out and complaints to err, both through Streams, which also remembers whether
 * output was lost. A refresh is asynchronous underneath, so its method runs a local event loop
 * until the refresh reports its end.
 */
#include "cli/watchcommand.h"

#include "cli/watchcommandstore.h"
#include "cli/watchcopy.h"
#include "common/appfolders.h"
#include "common/apppaths.h"
#include "common/error.h"
#include "common/settingssource.h"
#include "keyring/keyringpasswordstore.h"
#include "tracking/checkdigit.h"
#include "tracking/passwordstore.h"
#include "watchlist/desktopnotices.h"
#include "watchlist/desktopnoticesender.h"
#include "watchlist/importread.h"
#include "watchlist/watchadding.h"
#include "watchlist/watchcsv.h"
#include "watchlist/watchdatabasepassword.h"
#include "watchlist/watchrefresh.h"
#include "watchlist/watchrefreshplan.h"
#include "watchlist/watchstore.h"
#include "watchlist/watchtexts.h"

#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QSet>

#include <memory>
#include <utility>

namespace {

// Begins with a dash but is an operand: parse has to exempt it from the option check, and import
// and export take it for standard input or output.
const QString kStandardStream = QStringLiteral("-");

// One verb and what came with it.
struct Call {
    // Once parse has succeeded this is one of the names in verbs().
    QString verb;
    // In the order given, their number within the verb's limits after parse. That is what lets the
    // verbs that need an operand call at(0) unchecked.
    QStringList operands;
    // A set, so an option given twice counts once and its place among the operands does not
    // matter.
    QSet<QString> options;
};

// Options are bare flags without values. In "copy --to other.db" the flag is --to, and other.db is
// counted as the one operand.
struct Verb {
    const char* name;
    int minOperands;
    int maxOperands;
    QStringList options;
};

// The list is built once and lives as long as the process, so parse may keep a pointer to an
// entry.
const QList<Verb>& verbs() {
    static const QList<Verb> list{
        {"add", 1, 2, {QStringLiteral("--force")}},
        {"remove", 1, 1, {}},
        {"import", 1, 1, {QStringLiteral("--force")}},
        {"export", 1, 1, {}},
        {"list", 0, 0, {QStringLiteral("--archive")}},
        {"refresh", 0, 0, {QStringLiteral("--no-notify"), QStringLiteral("--due")}},
        {"copy", 1, 1, {QStringLiteral("--to"), QStringLiteral("--from")}},
    };
    return list;
}

// Why the arguments are no call of a verb; empty when they are one.
QString parse(const QStringList& arguments, Call& call) {
    // RunWatchCommand answers an empty list itself; this check keeps first() below valid for parse
    // on its own.
    if (arguments.isEmpty())
        return QStringLiteral("Не указана команда.");
    call.verb = arguments.first();
    const Verb* verb = nullptr;
    for (const Verb& candidate : verbs())
        if (call.verb == QLatin1String(candidate.name))
            verb = &candidate;
    if (!verb)
        return QStringLiteral("Неизвестная команда \"%1\".").arg(call.verb);
    // Set by the first "--". From there on everything is an operand: "add NUMBER -- --force" gives
    // the item the name "--force" and forces nothing, and a second "--" is an operand too.
    bool optionsEnd = false;
    for (const QString& argument : arguments.sliced(1)) {
        if (!optionsEnd && argument == QLatin1String("--")) {
            optionsEnd = true;
        } else if (!optionsEnd && argument.startsWith(u'-') && argument != kStandardStream) {
            // The first unknown option ends the parse with the call half filled, so the caller
            // must not use the call when a text comes back.
            if (!verb->options.contains(argument))
                return QStringLiteral("Неизвестный параметр \"%1\" команды %2.")
                    .arg(argument, call.verb);
            call.options.insert(argument);
        } else {
            call.operands.append(argument);
        }
    }
    // Checked after the whole scan, since options may stand between operands. add takes one or
    // two, so a name with spaces has to be quoted to stay one operand.
    if (call.operands.size() < verb->minOperands || call.operands.size() > verb->maxOperands)
        return QStringLiteral("Неверное число аргументов команды %1.").arg(call.verb);
    return {};
}

// The streams as UTF-8 text.
class Streams {
public:
    // Keeps a reference, so the context must outlive this object.
    explicit Streams(const WatchCommandContext& context) : m_context(context) {}
    void print(const QString& line) { write((line + u'\n').toUtf8()); }
    void write(const QByteArray& bytes) {
        // A failed write returns -1 and a cut one a smaller count; both differ from the size. The
        // flag is never cleared, so one loss marks the whole output as incomplete.
        if (m_context.out->write(bytes) != bytes.size())
            m_outputLost = true;
    }
    // Losses on the error stream are not recorded; the exit code still tells of the failure.
    void complain(const QString& line) { m_context.err->write((line + u'\n').toUtf8()); }
    const WatchCommandContext& context() const { return m_context; }

    // Why what was printed did not all reach the output (a full disk, a
    // closed pipe); empty when it did. A script must not take a cut list for
    // a whole one.
    QString outputProblem() {
        // A write may succeed into the file's buffer and fail only when the buffer is flushed, so
        // a full disk can first show here. Call this after the last print. A device that is no
        // file is judged by its write counts alone.
        auto* const file = qobject_cast<QFileDevice*>(m_context.out);
        if (file && !file->flush())
            m_outputLost = true;
        if (!m_outputLost)
            return {};
        return QStringLiteral("Не удается записать в стандартный вывод (%1): вывод неполон. "
                              "Проверьте, что на диске есть место и что принимающая программа "
                              "не закрыла вывод.")
            .arg(m_context.out->errorString());
    }

private:
    const WatchCommandContext& m_context;
    bool m_outputLost = false;
};

// A field of a list line: one line, no tab inside.
QString field(QString text) {
    // Works on the by-value copy and replaces one character by one, so "a\tb" becomes "a b" and
    // the caller's text stays as it was.
    for (QChar& c : text)
        if (c == u'\t' || c == u'\n' || c == u'\r')
            c = u' ';
    return text;
}

// The line has five fields and four tabs even for an item without an event, where an empty event
// stands in. A script can therefore split by position.
QString listLine(const QString& number, const QString& name,
                 const std::optional<WatchEvent>& last) {
    const WatchEvent event = last.value_or(WatchEvent{});
    return QStringList{field(number), field(name), field(WatchOperationText(event)),
                       field(WatchEventDateText(event)), field(event.placeName)}
        .join(u'\t');
}

// The service told what it knows of the item, if only that it knows nothing.
bool serviceAnswered(const ItemRefreshResult& result) {
    // "Not found" arrives as an error text but counts as an answer: the service was reached.
    // refresh relies on this to tell unknown numbers from a service that does not respond.
    return result.error.isEmpty() || result.error == QString::fromUtf8(kWatchNotFound);
}

// The methods carry out a parsed Call and return the process's exit code, having already written
// their messages. The streams and the store are held by reference and must outlive the object.
class Verbs {
public:
    Verbs(Streams& streams, WatchStore& store, QString databasePassword)
        : m_streams(streams), m_store(store), m_databasePassword(std::move(databasePassword)) {}

    // --force overrides a wrong check digit only; a text of the wrong length or shape is refused
    // with or without it.
    int add(const Call& call) {
        const QString number = WatchNumber(call.operands.at(0));
        switch (CheckWatchNumber(number)) {
        case WatchNumberVerdict::Empty:
            return blankNumber();
        case WatchNumberVerdict::WrongLength:
        case WatchNumberVerdict::NotANumber:
            m_streams.complain(NotANumberLine(number) + QStringLiteral("; номер не добавлен."));
            return kWatchFailed;
        case WatchNumberVerdict::WrongCheckDigit:
            // Leaves the switch and goes on to the store, as a valid number does.
            if (call.options.contains(QStringLiteral("--force")))
                break;
            m_streams.complain(WrongCheckDigitLine(number) +
                               QStringLiteral("; номер не добавлен. Чтобы добавить его "
                                              "всё равно, укажите --force."));
            return kWatchFailed;
        case WatchNumberVerdict::Valid:
            break;
        }
        // value(1) yields an empty name when only the number was given. The result has two levels:
        // an error means the store failed, false means the number was already there.
        const Result<bool> added = m_store.Add(number, call.operands.value(1));
        if (!added)
            return failed(added.error());
        // A duplicate is reported but still ends with kWatchDone, so a script may add the same
        // number again without failing.
        if (!*added)
            m_streams.complain(
                QStringLiteral("Номер %1 уже в списке; его название не изменено.").arg(number));
        return kWatchDone;
    }

    // The number is tested for blankness only, not for its check digit, so one added with --force
    // can be removed as well.
    int remove(const Call& call) {
        const QString number = WatchNumber(call.operands.at(0));
        if (number.isEmpty())
            return blankNumber();
        const Result<bool> removed = m_store.Remove(number);
        if (!removed)
            return failed(removed.error());
        // Unlike a duplicate in add, a number that is not in the list is a failure here.
        if (!*removed)
            return failed(QStringLiteral("Номера %1 нет в списке.").arg(number));
        return kWatchDone;
    }

    // Adds what can be added and reports the rest. The numbers fall into valid, doubtful (wrong
    // check digit) and shapeless; --force lets the doubtful in, the shapeless stay out regardless.
    int import(const Call& call) {
        const QString source = call.operands.at(0);
        const Result<QByteArray> bytes = source == kStandardStream
                                             ? ReadImportInput(*m_streams.context().in)
                                             : ReadImportFile(source);
        if (!bytes)
            return failed(bytes.error());
        const QList<ScannedNumber> found = ImportedNumbers(*bytes);
        // Input without a single number is a failure, and the store has not been touched by then.
        if (found.isEmpty())
            return failed(
                source == kStandardStream
                    ? QStringLiteral("Во входных данных нет номеров отправлений.")
                    : QStringLiteral("В файле \"%1\" нет номеров отправлений.").arg(source));
        const bool force = call.options.contains(QStringLiteral("--force"));
        const SortedImport sorted = SortImport(found);
        QList<NewWatchItem> items = sorted.valid;
        const int shapeless = int(sorted.shapeless.size());
        // With --force the doubtful numbers join items below, so they must not be counted as
        // skipped too.
        const int skipped = force ? 0 : int(sorted.doubtful.size());
        // Named in the order the file gives them.
        for (const ScannedNumber& number : found) {
            // The shape is tested first, so a shapeless number gets this one complaint and not a
            // second about its check digit.
            if (sorted.shapeless.contains(number.number))
                m_streams.complain(NotANumberLine(number.number) +
                                   QStringLiteral("; номер пропущен."));
            else if (!number.checkDigitHolds && !force)
                m_streams.complain(WrongCheckDigitLine(number.number) +
                                   QStringLiteral("; номер пропущен."));
        }
        if (force)
            items += sorted.doubtful;
        const Result<QStringList> added = m_store.Add(items);
        if (!added)
            return failed(added.error());
        // Example without --force: 10 found, of them 7 valid, 2 doubtful and 1 shapeless, with 3
        // of the valid already listed. Then items holds 7, the store adds 4, and the line reads 4
        // added, 10 found, 3 already there, 3 skipped.
        m_streams.print(QStringLiteral("Добавлено номеров: %1 (найдено %2, уже были в списке %3, "
                                       "пропущено %4).")
                            .arg(added->size())
                            .arg(found.size())
                            .arg(items.size() - added->size())
                            .arg(skipped + shapeless));
        // A shortened name is only a note: its number was handed to the store, and the exit code
        // does not change.
        if (sorted.namesCut > 0)
            m_streams.complain(NamesCutNote(sorted.namesCut));
        if (shapeless > 0)
            m_streams.complain(QStringLiteral("Строки, не похожие на номера отправлений, не "
                                              "добавлены; исправьте номера в файле."));
        if (skipped > 0)
            m_streams.complain(QStringLiteral("Номера с неверной контрольной цифрой не добавлены; "
                                              "чтобы добавить их всё равно, укажите --force."));
        // Exit code 1 here does not mean that nothing was stored: the accepted numbers are in the
        // list already, and the code tells a script that some were left out.
        if (shapeless > 0 || skipped > 0)
            return kWatchFailed;
        return kWatchDone;
    }

    // Both shelves are read before the first byte is written, so a failing read leaves the target
    // untouched. Active items come first, the archive after them.
    int exportList(const Call& call) {
        Result<QList<WatchItem>> items = m_store.Items(WatchShelf::Active);
        if (!items)
            return failed(items.error());
        const Result<QList<WatchItem>> archive = m_store.Items(WatchShelf::Archive);
        if (!archive)
            return failed(archive.error());
        items.value() += *archive;
        const QByteArray csv = WatchCsv(*items);
        const QString target = call.operands.at(0);
        if (target == kStandardStream) {
            // Goes through Streams and not straight to the device, so that outputDone can notice a
            // cut export.
            m_streams.write(csv);
            return outputDone();
        }
        if (const Result<void> written = WriteWatchCsv(target, csv, m_store.path()); !written)
            return failed(written.error());
        return kWatchDone;
    }

    int list(const Call& call) {
        // Shows one shelf at a time, never both. An empty shelf prints nothing and is a success.
        const Result<QList<WatchItem>> items =
            m_store.Items(call.options.contains(QStringLiteral("--archive")) ? WatchShelf::Archive
                                                                             : WatchShelf::Active);
        if (!items)
            return failed(items.error());
        for (const WatchItem& item : *items)
            m_streams.print(listLine(item.number, item.name, item.lastEvent));
        return outputDone();
    }

    int refresh(const Call& call);

private:
    // Returns the code as well, so that a caller can report and leave in one statement.
    int failed(const QString& message) {
        m_streams.complain(message);
        return kWatchFailed;
    }

    // The last step of a verb whose result is its output: lost output turns success into failure.
    int outputDone() {
        const QString problem = m_streams.outputProblem();
        return problem.isEmpty() ? kWatchDone : failed(problem);
    }

    // A blank number is no call of the verb, as a missing one is.
    int blankNumber() {
        // parse counts operands without looking into them, so add and remove can still meet a
        // number that comes out empty.
        m_streams.complain(QStringLiteral("Не указан номер отправления.\n"));
        m_streams.context().err->write(WatchUsageText().toUtf8());
        return kWatchUsage;
    }

    Streams& m_streams;
    WatchStore& m_store;
    QString m_databasePassword; // for the refresh's own connections to a shared list
};

// The desktop notices of the refresh's changes, as the window gives them.
// Without an event loop of its own to answer the bus, the command waits for
// the notification service's answers (a bounded time) before it ends.
void SendRefreshNotices(const QList<ItemRefreshResult>& changed,
                        const QHash<QString, QString>& names) {
    // Not every change need yield a notice; with none, no sender is made and there is nothing to
    // wait for.
    const QList<DesktopNotice> notices = RefreshAnnouncer().noticesFor(changed, names);
    if (notices.isEmpty())
        return;
    DesktopNoticeSender sender;
    sender.send(notices);
    sender.waitForFinished();
}

// Chooses the numbers, makes sure the service and its secret are known, runs the refresh to its
// end, prints the changed items and only then judges the run. Changes found before a failure are
// thus still shown.
int Verbs::refresh(const Call& call) {
    const WatchCommandContext& context = m_streams.context();
    const Result<QList<WatchItem>> items = m_store.Items(WatchShelf::Active);
    if (!items)
        return failed(items.error());
    // --due, as a timer runs it: the items not checked (by any program on
    // the list) for the interval, as the window's own timer takes them, so a
    // run every few hours does not spend the day's requests on items just
    // checked. Without an interval every item is due.
    const bool dueOnly = call.options.contains(QStringLiteral("--due"));
    // Zero means no limit by age. With --due and a setting of 180 the interval is 180 minutes;
    // without --due, or with a setting of 0, it is 0 and the whole active list is taken.
    const std::chrono::minutes interval(dueOnly ? context.watch.intervalMinutes : 0);
    QStringList numbers;
    // Number to name for the active items, due or not; the changed items are looked up here when
    // they are printed and announced.
    QHash<QString, QString> names;
    if (interval.count() > 0) {
        const Result<QStringList> due = m_store.DueForRefresh(interval);
        if (!due)
            return failed(due.error());
        numbers = *due;
        for (const WatchItem& item : *items)
            names.insert(item.number, item.name);
    } else {
        numbers = WatchRefreshPlan::Order(*items);
        for (const WatchItem& item : *items)
            names.insert(item.number, item.name);
    }
    // Comes before the service and secret checks, so an empty list, or one with nothing due,
    // succeeds even where no account is set up.
    if (numbers.isEmpty())
        return kWatchDone;
    // The list asks its own service with that service's account, whichever
    // service the window's search uses; the secret is never asked for here.
    const WatchRefreshPlan plan(context.watch, context.service);
    // The setup is checked before the keyring is asked, so a wrong setting is reported as such and
    // not as a missing secret.
    if (const QString problem = plan.problem(); !problem.isEmpty())
        return failed(problem);
    const QString secret = plan.knownSecret(*MakeKeyringStore());
    if (secret.isEmpty())
        return failed(plan.missingSecretText());

    WatchRefreshOptions options =
        plan.options(secret, context.watch.databasePath, m_databasePassword);
    const bool notify =
        context.watch.notices && !call.options.contains(QStringLiteral("--no-notify"));
    // Takes the same value that decides on SendRefreshNotices below, so what the refresh is told
    // agrees with what this command does.
    options.noticesShownHere = notify;
    WatchRefresh refresh(options);
    QEventLoop loop;
    // The handlers below fill the summary and both counters by reference; they are final once the
    // loop has ended.
    WatchRefreshSummary summary;
    int answered = 0;
    int faults = 0;
    QObject::connect(
        &refresh, &WatchRefresh::itemChecked, &loop, [&, this](const ItemRefreshResult& result) {
            // Adds one to exactly one of the counters. A number the service does not know raises
            // answered and is still named on the error stream, because its error text is not
            // empty.
            ++(serviceAnswered(result) ? answered : faults);
            if (!result.error.isEmpty())
                m_streams.complain(result.number + QStringLiteral(": ") + result.error);
        });
    // Connected before start, so that an end reported during start is not missed.
    QObject::connect(&refresh, &WatchRefresh::finished, &loop,
                     [&](const WatchRefreshSummary& done) {
                         summary = done;
                         loop.quit();
                     });
    refresh.start(numbers, interval);
    // If the refresh is already over when start returns, its quit() came before exec() and had no
    // effect; entering the loop then would wait forever.
    if (refresh.running())
        loop.exec();

    // A changed item without an outcome, or without a last event, is printed with empty event data
    // rather than left out.
    for (const ItemRefreshResult& changed : std::as_const(summary.changed))
        m_streams.print(listLine(changed.number, names.value(changed.number),
                                 changed.outcome ? changed.outcome->last : std::nullopt));
    if (notify)
        SendRefreshNotices(summary.changed, names);
    // Tested before the general failure, which would otherwise print the bare error without the
    // plan's text about the refused account.
    if (summary.authorizationFault)
        return failed(plan.refusedText(summary.failure));
    if (!summary.failure.isEmpty())
        return failed(summary.failure);
    // Some items failing is the items' own business (each named above); none
    // answered is the refresh's failure, which a timer's log must show.
    if (faults > 0 && answered == 0)
        return failed(QStringLiteral("Не удалось проверить ни одного отправления (ошибок: %1), "
                                     "причина каждой — выше. Проверьте подключение к интернету "
                                     "и адрес службы отслеживания; если служба отвечает "
                                     "ошибкой, повторите проверку позже.")
                          .arg(faults));
    // Checked last, so a failure of the refresh itself is the one reported; lost output matters
    // only when the run was otherwise good.
    if (const QString problem = m_streams.outputProblem(); !problem.isEmpty())
        return failed(problem);
    return kWatchDone;
}

} // namespace

// Written by hand beside verbs(): a verb or option added to that table does not appear here by
// itself. The text ends with a line break, so callers write it as it is.
QString WatchUsageText() {
    return QStringLiteral(
        "Использование: zelmora watch КОМАНДА [ПАРАМЕТРЫ]\n"
        "Список отслеживаемых отправлений без окна программы.\n"
        "\n"
        "Команды:\n"
        "  add НОМЕР [НАЗВАНИЕ] [--force]  добавить номер в список\n"
        "  remove НОМЕР                    убрать номер из списка\n"
        "  import ФАЙЛ|- [--force]         добавить номера из текста или из CSV списка\n"
        "  export ФАЙЛ|-                   выгрузить список и архив в CSV\n"
        "  list [--archive]                показать список (или архив): номер, название,\n"
        "                                  последняя операция, дата, место через табуляцию\n"
        "  refresh [--no-notify] [--due]   проверить отправления списка через службу\n"
        "                                  watch/service и показать изменившиеся\n"
        "  copy --to|--from СПИСОК         скопировать список (с архивом и операциями)\n"
        "                                  в другой файл или в общий список\n"
        "                                  postgresql://пользователь@сервер/база, или\n"
        "                                  оттуда в свой\n"
        "\n"
        "«-» вместо файла: стандартный ввод или вывод.\n"
        "«--» заканчивает параметры: после него всё — номера и названия, даже\n"
        "начатые с «-» (zelmora watch add RA644000005RU -- \"-5 кг\").\n"
        "--force: добавить и номера с неверной контрольной цифрой.\n"
        "--no-notify: не показывать уведомления на рабочем столе.\n"
        "--due: только отправления, не проверенные дольше watch/interval_minutes\n"
        "(так их берёт таймер systemd).\n"
        "Служба списка — watch/service (ZELMORA_WATCH_SERVICE): tracking-token\n"
        "(API Трекинга; по умолчанию, если поиск не идет через tracking-api) или\n"
        "tracking-api (API отслеживания, логин и пароль).\n"
        "Токен API Трекинга берется из переменной ZELMORA_SERVICE_TOKEN или из связки\n"
        "ключей, пароль API отслеживания — из ZELMORA_SERVICE_PASSWORD или из связки\n"
        "ключей; команда их не спрашивает.\n"
        "Пароль общего списка — из ZELMORA_WATCH_DATABASE_PASSWORD, PGPASSFILE\n"
        "или связки ключей (запись пользователь@сервер); тоже без вопросов.\n"
        "\n"
        "Код выхода: 0 — готово, 1 — ошибка, 2 — неверный вызов.\n");
}

int RunWatchCommand(const QStringList& arguments, const WatchCommandContext& context) {
    Streams streams(context);
    // Help is recognised only as the first argument; "add --help" is an unknown option of add.
    // Asked for, the usage goes to out with code 0; with no arguments at all it goes to err with
    // code 2, so it cannot be mistaken for a result.
    if (arguments.isEmpty() || arguments.first() == QLatin1String("--help") ||
        arguments.first() == QLatin1String("-h") || arguments.first() == QLatin1String("help")) {
        (arguments.isEmpty() ? context.err : context.out)->write(WatchUsageText().toUtf8());
        return arguments.isEmpty() ? kWatchUsage : kWatchDone;
    }
    Call call;
    // A wrong call ends here, before a list is opened or created.
    if (const QString wrong = parse(arguments, call); !wrong.isEmpty()) {
        streams.complain(wrong + u'\n');
        context.err->write(WatchUsageText().toUtf8());
        return kWatchUsage;
    }
    // Stands before the copy branch because a copy uses the configured list too, as its source or
    // its target.
    if (!context.watch.databaseRefusal.isEmpty()) {
        streams.complain(context.watch.databaseRefusal);
        return kWatchFailed;
    }
    if (call.verb == QLatin1String("copy")) {
        const bool to = call.options.contains(QStringLiteral("--to"));
        // Equal means both or neither: "copy x" compares false with false and "copy --to --from x"
        // true with true, and both are refused.
        if (to == call.options.contains(QStringLiteral("--from"))) {
            streams.complain(QStringLiteral("Команде copy нужен ровно один из параметров --to и "
                                            "--from.\n"));
            context.err->write(WatchUsageText().toUtf8());
            return kWatchUsage;
        }
        // "-" is standard input or output for the other verbs; a copy
        // needs a list at both ends.
        if (call.operands.at(0) == QLatin1String("-")) {
            streams.complain(QStringLiteral("Команде copy нужен список (файл или адрес "
                                            "postgresql://), а не \"-\".\n"));
            context.err->write(WatchUsageText().toUtf8());
            return kWatchUsage;
        }
        return RunWatchCopy(to ? WatchCopyDirection::ToOther : WatchCopyDirection::FromOther,
                            call.operands.at(0), context);
    }
    // Receives the login used for opening; refresh passes its password on for connections of its
    // own.
    std::unique_ptr<WatchDatabasePassword> login;
    Result<std::unique_ptr<WatchStore>> store =
        OpenWatchListForCommand(context.watch.databasePath, &login);
    if (!store) {
        streams.complain(store.error());
        return kWatchFailed;
    }
    // login is set whenever the store was opened, so after the check above both pointers can be
    // dereferenced.
    Verbs run(streams, *store.value(), login->password());
    // parse lets through only names from verbs() and copy has left already, so what passes all the
    // tests below is refresh. A new verb needs its own branch here, or it would run a refresh.
    if (call.verb == QLatin1String("add"))
        return run.add(call);
    if (call.verb == QLatin1String("remove"))
        return run.remove(call);
    if (call.verb == QLatin1String("import"))
        return run.import(call);
    if (call.verb == QLatin1String("export"))
        return run.exportList(call);
    if (call.verb == QLatin1String("list"))
        return run.list(call);
    // The store's own connection is left open: the refresh's workers open
    // their own, and the file allows several.
    return run.refresh(call);
}

int RunWatchCommandLine(const QStringList& arguments, const QProcessEnvironment& environment) {
    QFile in;
    QFile out;
    QFile err;
    // The process's own streams are wrapped, not owned: closing these files flushes them and
    // leaves stdin, stdout and stderr open. A failure here gives only the exit code, as err may be
    // the one that did not open.
    if (!in.open(stdin, QIODevice::ReadOnly) || !out.open(stdout, QIODevice::WriteOnly) ||
        !err.open(stderr, QIODevice::WriteOnly))
        return kWatchFailed;
    // Finding the folders and reading the settings may throw; the text of a standard exception
    // becomes a message and exit code 1 instead of ending the process abruptly.
    try {
        const AppFolders folders = AppFoldersFor(ApplicationDirectory());
        const SettingsSource source(folders.settingsFiles, environment);
        WatchCommandContext context;
        context.watch = ReadWatchSettings(source, folders.data);
        context.service = ReadServiceSettings(source);
        // The context borrows the three files, which are declared outside the try block and so
        // outlive the command and serve the handler too.
        context.in = &in;
        context.out = &out;
        context.err = &err;
        return RunWatchCommand(arguments, context);
    } catch (const std::exception& error) {
        err.write(QString::fromUtf8(error.what()).append(u'\n').toUtf8());
        return kWatchFailed;
    }
}
