#pragma once

#include <QString>
#include <QStringList>

// Opens an address in the default browser (or a program such as the printer settings).
// Tests switch recording on: nothing is opened, the addresses are kept.
namespace OpenUrl {
bool open(const QString& url);
void setRecording(bool on);
QStringList opened();
void clear();
}
