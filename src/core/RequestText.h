#pragma once

#include <QString>

#include <initializer_list>
#include <utility>

// Request text: path + "?" + key=value pairs joined with "&", every value
// percent-encoded as UTF-8 so "&", "=", "#", "+", blanks and Chinese arrive whole.
QString requestText(const QString& path, std::initializer_list<std::pair<QString, QString>> query);
// Common start of most queries: phone=<session user>&shop_id=1.
QString requestText(
    const QString& path, const QString& phone, std::initializer_list<std::pair<QString, QString>> more = {});
