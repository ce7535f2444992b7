/*
 * Opens a URL with the desktop's handler. While recording is on, it only appends the URL to a list
 * that opened() returns and clear() empties.
 */
#include "platform/OpenUrl.h"

#include <QDesktopServices>
#include <QUrl>

namespace {
bool g_recording = false;
QStringList g_opened;
} // namespace

bool OpenUrl::open(const QString& url)
{
    if (g_recording) {
        g_opened << url;
        return true;
    }
    return QDesktopServices::openUrl(QUrl(url));
}

void OpenUrl::setRecording(bool on)
{
    g_recording = on;
}
QStringList OpenUrl::opened()
{
    return g_opened;
}
void OpenUrl::clear()
{
    g_opened.clear();
}
