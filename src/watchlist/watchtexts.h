#pragma once

#include <QDateTime>
#include <QString>

struct WatchEvent;

// The operation as the list shows it: the attribute's name where the service
// gave one, else the type's.
QString WatchOperationText(const WatchEvent& event);

// dd.MM.yyyy HH:mm in the time's own offset; empty for an invalid time.
QString WatchDateText(const QDateTime& time);

// The operation's date as the list shows it; the service's own text when it
// was no ISO 8601 time.
QString WatchEventDateText(const WatchEvent& event);

// The place as the list shows it: its name, else its postal index.
QString WatchPlaceText(const WatchEvent& event);
