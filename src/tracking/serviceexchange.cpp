/*
 * Builds the site's two form posts and sends them through one shared HttpClient. SignIn fills in
 * the client's request values and turns redirects on; SearchItem changes only the Referer, so it
 * relies on SignIn having run on the same client. Both write their fields into the caller's
 * formFields list.
 */
#include "tracking/serviceexchange.h"

#include "tracking/httpclient.h"

namespace {

// Nothing is put between host and path, so path must bring its own leading slash; a port in
// serviceHost is kept.
QString serviceUrl(const QString& serviceHost, const char* path) {
    return QStringLiteral("http://") + serviceHost + QLatin1String(path);
}

} // namespace

const QString& SignInPageMarker() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const QString marker = QStringLiteral("Авторизация");
    return marker;
}

void SignIn(HttpClient& http, const QString& serviceHost, const QString& login,
            const QString& password, QStringList& formFields) {
    // Appended without clearing: entries the caller already put in the list are posted ahead of
    // these.
    formFields.append(QStringLiteral("action=login"));
    formFields.append(QStringLiteral("login=") + login);
    formFields.append(QStringLiteral("password=") + password);
    formFields.append(QStringLiteral("submit=OK"));

    HttpRequestValues& request = http.request;
    request.host = serviceHost;
    request.userAgent = QStringLiteral("Opera/9.80 (Windows NT 5.1) Presto/2.12.388 Version/12.16");
    request.accept = QStringLiteral(
        "text/html, application/xml;q=0.9, application/xhtml+xml, image/png, image/webp, "
        "image/jpeg, image/gif, image/x-xbitmap, */*;q=0.1");
    request.acceptLanguage = QStringLiteral("ru-RU,ru;q=0.9,en;q=0.8");
    request.acceptEncoding = QStringLiteral("gzip, deflate");
    request.connection = QStringLiteral("Keep-Alive");
    // The service's own sign-in form sends this Referer without a scheme.
    request.referer = serviceHost + QStringLiteral("/jsp/index.jsp");
    http.handleRedirects = true;
    request.contentType = QStringLiteral("application/x-www-form-urlencoded");

    http.Post(serviceUrl(serviceHost, "/servlet/user"), formFields);
}

QString SearchItem(HttpClient& http, const QString& serviceHost, QStringList& formFields,
                   const QString& number) {
    // Drops what the list held before, so login and password fields left by SignIn do not go out
    // with the search.
    formFields.clear();
    formFields.append(QStringLiteral("action=search"));
    formFields.append(QStringLiteral("searchType=barCode"));
    formFields.append(QStringLiteral("show_form=yes"));
    formFields.append(QStringLiteral("barCode=") + number);
    formFields.append(QStringLiteral("page=1"));
    // Sent escaped once more on purpose: the service expects these 15 characters.
    formFields.append(QStringLiteral("barCodeSearchBtn=%CF%EE%E8%F1%EA"));

    http.request.referer = serviceUrl(serviceHost, "/servlet/track_post_item");
    return http.Post(serviceUrl(serviceHost, "/servlet/track_post_item"), formFields);
}
