/*
 * Keys are joined as given: an empty login still yields "@host".
 */
#include "tracking/passwordstore.h"

QString PasswordEntryName(const QString& login, const QString& host) {
    return login + QLatin1Char('@') + host;
}
