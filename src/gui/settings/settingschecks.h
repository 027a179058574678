#pragma once

#include <QString>

// The checks of the settings window's fields. Each returns why the text
// cannot be used, in the words shown under the field; empty when it can.

// The site's host: a host name or address, with ":port" when needed, no
// scheme and no path. Empty is allowed (the search then says it is missing).
QString ServiceHostProblem(const QString& host);
// The tracking API's address: https, or plain http to this computer only.
QString ApiUrlProblem(const QString& url);
// The token service's address, on the same terms: its token goes with every request.
QString TokenUrlProblem(const QString& url);
QString LoginProblem(const QString& login);
// The update site's address: http or https, ending with '/' (the file names
// are added to it). Empty is allowed: no update check.
QString UpdateSiteProblem(const QString& url);
// A whole number from minimum to maximum.
QString NumberProblem(const QString& text, int minimum, int maximum);
// The watch list's file; a relative name is taken from dataFolder, and empty
// means the default file there.
QString DatabaseProblem(const QString& path, const QString& dataFolder);
