#pragma once

// An item as the server's JSON answers describe it: {id, name, folder, user, date, kind,
// title, size}, and "missing": true when the library folder has no file for it.

#include "server/ItemRow.h"

#include <QJsonObject>

QJsonObject ItemJson(const ItemRow& item);
