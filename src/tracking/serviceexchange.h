#pragma once

#include <QString>
#include <QStringList>

class HttpClient;

// The sign-in page's marker: a search reply holding it was not signed in.
const QString& SignInPageMarker();

// Sign-in exchange: adds the account's fields to formFields, sets every
// request value on the client (redirects on) and posts them to /servlet/user.
// The reply is dropped; only the cookies it sets matter. Throws Error.
void SignIn(HttpClient& http, const QString& serviceHost, const QString& login,
            const QString& password, QStringList& formFields);

// Search exchange: refills formFields with the search form for number, sets
// the search Referer and posts to /servlet/track_post_item. Returns the reply
// page. The other request values stay as the sign-in set them. Throws Error.
QString SearchItem(HttpClient& http, const QString& serviceHost, QStringList& formFields,
                   const QString& number);
