#pragma once

#include "tracking/servicesettings.h"
#include "watchlist/watchrefresh.h"
#include "watchlist/watchsettings.h"

#include <QList>
#include <QString>
#include <QStringList>

class PasswordStore;
struct WatchItem;

// The list's refresh as the settings choose it, once for the list window and
// the command line: which service the list asks (watch/service, never the
// site), that service's own account and where its secret comes from, the
// key and size of its daily budget, a run's options and the order the items
// are checked in. A value: made anew whenever the settings change.
class WatchRefreshPlan {
public:
    WatchRefreshPlan(const WatchSettings& watch, const ServiceSettings& service);

    // Why nothing may be sent: an unknown watch/service, or an address of
    // the service that is none it may ask. Empty when the refresh may run.
    QString problem() const;

    ServiceApi service() const { return m_account.api; }
    bool usesToken() const { return m_account.api == ServiceApi::TrackingToken; }
    // The chosen service's settings (api set to it), as its secret's prompt
    // and keyring entry take them: the token service's address and the
    // environment's token, or the API's address, login and password.
    const ServiceSettings& account() const { return m_account; }
    // The keyring entry of the secret (ServiceSecretEntry).
    QString secretEntry() const { return ServiceSecretEntry(m_account); }
    // The secret without asking: the environment's (ZELMORA_SERVICE_TOKEN or
    // ZELMORA_SERVICE_PASSWORD), else keyring's entry; empty when neither
    // has one.
    QString knownSecret(PasswordStore& keyring) const;

    // Why a run that may not ask (the command line) has no secret, and
    // where one comes from.
    QString missingSecretText() const;
    // The same in the list window's status line (its prompt was cancelled,
    // or a refresh nobody asked for found none).
    QString missingSecretStatus() const;
    // The service refused the secret; detail is the service's own word.
    QString refusedText(const QString& detail) const;

    // The budget this refresh pays from, across every program on the list.
    QString budgetAccount() const;
    int dailyLimit() const { return m_watch.dailyLimit; }
    // What the list window's status bar says of the day, usedToday taken.
    QString requestsLeftText(int usedToday) const;

    // A run's options; the caller adds what only it knows (the HTTP limits,
    // whether the news is shown here).
    WatchRefreshOptions options(const QString& secret, const QString& databasePath,
                                const QString& databasePassword) const;

    // The active items' numbers in the order a refresh checks them (CheckOrder).
    static QStringList Order(const QList<WatchItem>& items);

private:
    WatchSettings m_watch;
    ServiceSettings m_account;
};

// The list's service as the settings and messages name it.
QString WatchServiceName(ServiceApi service);
