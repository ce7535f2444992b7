#pragma once

#include <QString>

// Where alert tips go: the tip manager of the windows, or a recorder in tests.
class TipSink {
public:
    virtual ~TipSink() = default;
    virtual void showTip(const QString& caption, const QString& text) = 0;
};
