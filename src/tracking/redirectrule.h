#pragma once

#include <QString>

// Whether a redirect from one address to another stays with the same
// server: the same scheme, host and port, or from http to https on the same
// host. A redirect re-sends the request's body (the sign-in's password among
// it), so it may not take it anywhere else. Addresses are read as libcurl
// reads them; one it cannot read stays nowhere.
bool RedirectStaysWithServer(const QString& from, const QString& to);

// scheme://host:port of an address as libcurl reads it; empty when it cannot.
QString ServerOfUrl(const QString& url);
