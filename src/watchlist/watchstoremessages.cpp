/*
 * Fills fixed Russian patterns with the list's shown name and, in some, a reason or version
 * numbers. The functions only build text: their flags choose a wording and do nothing to the list.
 * Place::server switches some of them from a file's wording to a database's.
 */
#include "watchlist/watchstoremessages.h"

#include "watchlist/watchstore.h"

#include <QSqlError>

namespace WatchStoreParts {

// Prefers the database's own words; the error's general text serves when those are blank, and may
// itself be empty.
QString reasonOf(const QSqlError& error) {
    const QString text = error.databaseText().trimmed();
    return text.isEmpty() ? error.text().trimmed() : text;
}

QString operationFailure(const Place& place, const QSqlError& error) {
    // Both values go in by one arg call, so a name that contains %2 is shown as it is and not
    // taken for the reason's place.
    return QStringLiteral("Не удается прочитать или записать список отслеживания \"%1\" (%2). "
                          "Повторите действие; если ошибка не пройдет, проверьте, что на диске "
                          "есть место и список доступен для записи.")
        .arg(place.shown, reasonOf(error));
}

// A damaged file's check lists every fault it found, up to a hundred lines:
// the first says enough, and the message box stays on the screen.
QString firstFault(const QString& reason) {
    constexpr qsizetype kLongest = 160;
    const QString first = reason.section(QLatin1Char('\n'), 0, 0).trimmed();
    // The whole reason is trimmed first, so a closing line break does not count as more text. One
    // line of 200 characters gives its first 160 and the ellipsis; two short lines give the first
    // and the ellipsis.
    const bool more = first.size() > kLongest || reason.trimmed().contains(QLatin1Char('\n'));
    return more ? first.left(kLongest) + QStringLiteral("…") : first;
}

QString damagedFile(const Place& place, const QString& reason) {
    return QStringLiteral("Файл списка отслеживания \"%1\" поврежден или не является базой "
                          "данных (%2). Файл оставлен без изменений.")
        .arg(place.shown, firstFault(reason));
}

QString foreignFile(const Place& place) {
    return place.server
               ? QStringLiteral("База данных \"%1\" не является списком отслеживания: в ней "
                                "таблицы другой программы. База оставлена без изменений.")
                     .arg(place.shown)
               : QStringLiteral("Файл \"%1\" не является списком отслеживания: в нем таблицы "
                                "другой программы. Файл оставлен без изменений.")
                     .arg(place.shown);
}

QString newerFile(const Place& place, int version) {
    // The wording is picked first, then filled: data of version 7 with a CurrentSchemaVersion of 5
    // puts 7 in %2 and 5 in %3.
    return (place.server
                ? QStringLiteral("База данных списка отслеживания \"%1\" записана более новой "
                                 "версией программы (версия данных %2, эта версия читает до %3). "
                                 "База оставлена без изменений; обновите программу.")
                : QStringLiteral("Файл списка отслеживания \"%1\" записан более новой версией "
                                 "программы (версия данных %2, эта версия читает до %3). Файл "
                                 "оставлен без изменений; обновите программу."))
        .arg(place.shown)
        .arg(version)
        .arg(CurrentSchemaVersion());
}

QString noList(const Place& place, bool missing) {
    if (place.server)
        return QStringLiteral("В базе данных \"%1\" нет списка отслеживания. База оставлена без "
                              "изменений.")
            .arg(place.shown);
    // missing counts only for a file, as a server has returned above. It tells a list that is not
    // there from a file that holds none.
    return missing ? QStringLiteral("Списка отслеживания \"%1\" нет.").arg(place.shown)
                   : QStringLiteral("В файле \"%1\" нет списка отслеживания. Файл оставлен без "
                                    "изменений.")
                         .arg(place.shown);
}

QString unopenable(const Place& place, const QString& reason) {
    // The pattern adds the closing full stop, so a reason ending in one would show two.
    return QStringLiteral("Не удается открыть список отслеживания \"%1\": %2.")
        .arg(place.shown, reason);
}

// reopened only picks the text: true tells the person the list is already open from the new file,
// so the caller must have opened it by then.
QString fileReplaced(const Place& place, bool reopened) {
    return (reopened ? QStringLiteral("Файл списка отслеживания \"%1\" заменен другим файлом, "
                                      "пока программа с ним работала. Действие не выполнено; "
                                      "список открыт заново из нового файла, повторите действие.")
                     : QStringLiteral("Файл списка отслеживания \"%1\" заменен другим файлом "
                                      "или удален, пока программа с ним работала. Действие не "
                                      "выполнено."))
        .arg(place.shown);
}

// Unlike fileReplaced without reopening, this says what to do next: put the file back, or close
// the window and open it again.
QString fileDeleted(const Place& place) {
    return QStringLiteral("Файл списка отслеживания \"%1\" удален или перемещен, пока программа "
                          "с ним работала. Действие не выполнено: верните файл на место или "
                          "закройте окно списка и откройте его снова.")
        .arg(place.shown);
}

} // namespace WatchStoreParts
