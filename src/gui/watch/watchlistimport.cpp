/*
 * Turns a file or the clipboard's text into items on the watch list, and the list into a CSV file.
 * Both imports hand scanForImport a closure that it runs on the store's thread; the numbers found
 * come back to importNumbers, which sorts them, asks about the doubtful ones and posts the adding
 * as a second job. Export runs the other way: the shelves are read and turned into CSV on the
 * store's thread, and the result callback writes the file. Failures of adding or of the export's
 * reading go to showStoreFailure, those of scanning or writing to an error box.
 */
#include "gui/watch/watchlist.h"

#include "common/apppaths.h"
#include "common/trim.h"
#include "gui/dialogs.h"
#include "gui/errorguard.h"
#include "gui/search/searchcontroller.h"
#include "gui/servicepassword.h"
#include "gui/watch/watchdatabaselogin.h"
#include "gui/watch/watchlist.h"
#include "gui/watch/watchlistreads.h"
#include "gui/watch/watchlistview.h"
#include "gui/watch/watchlistwindow.h"
#include "gui/watch/watchlistwindowmaker.h"
#include "gui/watch/watchreport.h"
#include "gui/watch/watchtablemodel.h"
#include "tracking/checkdigit.h"
#include "watchlist/desktopnotices.h"
#include "watchlist/desktopnoticesender.h"
#include "watchlist/importread.h"
#include "watchlist/numberscan.h"
#include "watchlist/watchadding.h"
#include "watchlist/watchchange.h"
#include "watchlist/watchcsv.h"
#include "watchlist/watchdatabaseaddress.h"
#include "watchlist/watchdatabasepassword.h"
#include "watchlist/watchrefresh.h"
#include "watchlist/watchrefreshplan.h"
#include "watchlist/watchstorethread.h"
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QRegularExpression>

// Import from a file or the clipboard, and export as CSV.

void WatchList::importFile() {
    const QString path = m_dialogs.chooseFile(
        boxParent(), Dialogs::FileChoice::Open, QStringLiteral("Импорт номеров отправлений"),
        QStringLiteral("Текст и CSV (*.txt *.csv);;Все файлы (*)"));
    if (path.isEmpty())
        return;
    // The file is read inside the closure too, so a slow disk does not hold up the window. The
    // path is captured by value because the closure outlives this call.
    scanForImport([path]() -> Result<QList<ScannedNumber>> {
        const Result<QByteArray> bytes = ReadImportFile(path);
        if (!bytes)
            return Failure{bytes.error()};
        return ImportedNumbers(*bytes);
    });
}

void WatchList::importClipboard() {
    // The clipboard is read here and not in the closure, since Qt allows QClipboard only on the
    // GUI thread. In the check below, size() counts UTF-16 units, each at least one byte in UTF-8,
    // so a text over the limit by that count is refused without being converted.
    QString text = QGuiApplication::clipboard()->text();
    // The limit is the file's, in UTF-8 bytes: Cyrillic names take two each.
    if (text.size() > kImportLimitBytes || text.toUtf8().size() > kImportLimitBytes) {
        m_dialogs.error(boxParent(), ApplicationTitle(),
                        QStringLiteral("В буфере обмена слишком много текста для импорта: больше "
                                       "%1 МБ. Скопируйте номера частями.")
                            .arg(kImportLimitBytes / (1024 * 1024)));
        return;
    }
    // The closure owns the text, so the QStringView made from it stays valid for the whole scan.
    scanForImport([text = std::move(text)]() -> Result<QList<ScannedNumber>> {
        return ImportedNumbers(QStringView(text));
    });
}

void WatchList::scanForImport(std::function<Result<QList<ScannedNumber>>()> scan) {
    // On the store's thread, which adds the numbers next anyway: a long text
    // takes a while to read and scan, and the window answers meanwhile.
    store().post<QList<ScannedNumber>>(
        this, [scan = std::move(scan)](WatchStore&) { return scan(); },
        [this](const Result<QList<ScannedNumber>>& found) {
            // A scan that failed, for instance on a file that could not be read, ends here with
            // its own text in the box; nothing has been posted for adding yet.
            if (!found)
                return m_dialogs.error(boxParent(), ApplicationTitle(), found.error());
            RunGuarded(m_dialogs, boxParent(), [&] { importNumbers(*found); });
        });
}

// Valid numbers are added without a question, shapeless ones are only listed, and doubtful ones
// join if the user agrees. Both boxes are answered before the store is asked to add anything.
void WatchList::importNumbers(const QList<ScannedNumber>& found) {
    if (found.isEmpty()) {
        m_dialogs.message(boxParent(), ApplicationTitle(),
                          QStringLiteral("Номера отправлений не найдены."));
        return;
    }
    const SortedImport sorted = SortImport(found);
    // A copy, because the doubtful items may be appended to it.
    QList<NewWatchItem> items = sorted.valid;
    const QList<NewWatchItem>& doubtful = sorted.doubtful;
    const QStringList& shapeless = sorted.shapeless;
    if (!shapeless.isEmpty())
        m_dialogs.message(boxParent(), ApplicationTitle(),
                          QStringLiteral("Не похожи на номера отправлений и не добавлены:\n%1")
                              .arg(ListedNumbers(shapeless)));
    // Declining leaves out only the doubtful numbers; the valid ones still go in.
    if (!doubtful.isEmpty()) {
        QStringList numbers;
        for (const NewWatchItem& item : std::as_const(doubtful))
            numbers.append(item.number);
        if (m_dialogs.confirm(boxParent(), ApplicationTitle(),
                              QStringLiteral("Контрольная цифра не сходится у номеров:\n%1\nВсё "
                                             "равно добавить их в список отслеживания?")
                                  .arg(ListedNumbers(numbers))))
            items += doubtful;
    }
    // Nothing is left when there were no valid numbers and the doubtful ones, if any, were
    // declined.
    if (items.isEmpty())
        return;
    // Taken after the questions, so declined numbers are not counted. With 12 offered and 9
    // returned by Add, the report says 9 added and 3 already on the list.
    const int offered = int(items.size());
    const QString cutNote = NamesCutNote(sorted.namesCut);
    store().post<QStringList>(
        this, [items](WatchStore& store) { return store.Add(items); },
        [this, offered, cutNote](const Result<QStringList>& added) {
            if (!added)
                return showStoreFailure(added.failure());
            QString report = QStringLiteral("Добавлено отправлений: %1; уже были в списке: %2.")
                                 .arg(added->size())
                                 .arg(offered - added->size());
            if (!cutNote.isEmpty())
                report += QLatin1Char(' ') + cutNote;
            status(report);
            // The emptiness check comes first because first() must not be called on an empty list.
            reload(added->isEmpty() ? QString() : added->first());
        });
}

void WatchList::exportCsv() {
    QString path = m_dialogs.chooseFile(boxParent(), Dialogs::FileChoice::Save,
                                        QStringLiteral("Экспорт списка отслеживания"),
                                        QStringLiteral("CSV (*.csv)"));
    if (path.isEmpty())
        return;
    store().post<QByteArray>(
        this,
        [](WatchStore& store) -> Result<QByteArray> {
            // Read from the store and not from the table, so a filter text in the window does not
            // shorten the export. Active items come before archived ones, and a failure on either
            // shelf gives up the whole export.
            QList<WatchItem> items;
            for (const WatchShelf shelf : {WatchShelf::Active, WatchShelf::Archive}) {
                const Result<QList<WatchItem>> shelved = store.Items(shelf);
                if (!shelved)
                    return Failure{shelved.error()};
                items += *shelved;
            }
            return WatchCsv(items);
        },
        [this, path](const Result<QByteArray>& csv) {
            if (!csv)
                return showStoreFailure(csv.failure());
            // Reached only with the complete CSV in hand, so a failed read leaves a file already
            // at that path as it was.
            if (const Result<void> written = WriteWatchCsv(path, *csv, m_services.databasePath());
                !written) {
                m_dialogs.error(boxParent(), ApplicationTitle(), written.error());
                return;
            }
            status(
                QStringLiteral("Список сохранен в файл %1.").arg(QDir::toNativeSeparators(path)));
        });
}
