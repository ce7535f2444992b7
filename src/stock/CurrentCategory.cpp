/*
 * Each id is a function-local static created empty on first use; callers get a reference and
 * assign it directly.
 */
#include "stock/CurrentCategory.h"

QString& CurrentCategory::firstLevelId()
{
    static QString id;
    return id;
}

QString& CurrentCategory::typeId()
{
    static QString id;
    return id;
}
