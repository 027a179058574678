#pragma once

#include "watchlist/watchrecords.h"

#include <QString>

#include <optional>

// Where an item stands by its last operation, for the list window's counts:
//  - Delivered: the journey ended (2 Вручение, 16 Уничтожение, 17, 18
//    Регистрация утраты, 21 Доставка): the operations that also send an item
//    to the archive (IsFinalOperationType);
//  - AtOffice: it waits for the addressee at the delivery office: arrived
//    there (8 Обработка with attribute 8 "Прибыло в место вручения"), kept
//    there (6 Хранение) or a delivery attempt failed (12 Неудачная попытка
//    вручения);
//  - InTransit: any other operation;
//  - Unknown: no operation known yet.
enum class WatchState { Unknown, InTransit, AtOffice, Delivered };

WatchState WatchRowState(const std::optional<WatchEvent>& last);
