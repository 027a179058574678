#include "gui/settings/settingschecks.h"

#include "tracking/servicesettings.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace {

bool isHttpAddress(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

} // namespace

QString ServiceHostProblem(const QString& host) {
    if (host.isEmpty())
        return {};
    if (host.contains(QLatin1String("://")))
        return QStringLiteral("Укажите только имя сервера, без http://.");
    for (const QChar c : host)
        if (c.isSpace() || c == QLatin1Char('/') || c == QLatin1Char('?') ||
            c == QLatin1Char('#') || c == QLatin1Char('@'))
            return QStringLiteral("Укажите только имя сервера и, если нужно, порт "
                                  "(например, example.ru:8080), без пути.");
    const QUrl url(QStringLiteral("http://") + host, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || host.endsWith(QLatin1Char(':')))
        return QStringLiteral("Неверное имя сервера или порт.");
    return {};
}

QString ApiUrlProblem(const QString& url) {
    if (url.isEmpty())
        return QStringLiteral("Укажите адрес API отслеживания.");
    if (!isHttpAddress(QUrl(url, QUrl::StrictMode)))
        return QStringLiteral("Адрес должен начинаться с https://.");
    if (!IsUsableApiEndpoint(url))
        return QStringLiteral("Адрес http:// допустим только для этого компьютера: пароль "
                              "передается с каждым запросом. Укажите https://.");
    return {};
}

QString TokenUrlProblem(const QString& url) {
    if (url.isEmpty())
        return QStringLiteral("Укажите адрес службы API Трекинга.");
    if (!isHttpAddress(QUrl(url, QUrl::StrictMode)))
        return QStringLiteral("Адрес должен начинаться с https://.");
    if (!IsUsableApiEndpoint(url))
        return QStringLiteral("Адрес http:// допустим только для этого компьютера: токен "
                              "передается с каждым запросом. Укажите https://.");
    return {};
}

QString LoginProblem(const QString& login) {
    return login.isEmpty() ? QStringLiteral("Укажите имя пользователя.") : QString();
}

QString UpdateSiteProblem(const QString& url) {
    if (url.isEmpty())
        return {};
    if (!isHttpAddress(QUrl(url, QUrl::StrictMode)))
        return QStringLiteral("Адрес должен начинаться с http:// или https://.");
    if (!url.endsWith(QLatin1Char('/')))
        return QStringLiteral("Адрес должен заканчиваться знаком /.");
    return {};
}

QString NumberProblem(const QString& text, int minimum, int maximum) {
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    if (!ok || value < minimum || value > maximum)
        return QStringLiteral("Введите целое число от %1 до %2.").arg(minimum).arg(maximum);
    return {};
}

QString DatabaseProblem(const QString& path, const QString& dataFolder) {
    if (path.isEmpty())
        return {};
    if (path.contains(QLatin1String("://")))
        return QStringLiteral("Укажите путь к файлу списка.");
    if (QFileInfo(QDir(dataFolder).absoluteFilePath(path)).isDir())
        return QStringLiteral("Это папка; укажите файл списка.");
    return {};
}
