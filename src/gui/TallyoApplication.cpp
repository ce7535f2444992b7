/*
 * Gives the application its name and a CJK-capable font. It also turns any exception that escapes
 * an event handler into one error dialog.
 */
#include "gui/TallyoApplication.h"

#include "core/Errors.h"
#include "gui/MessageBox.h"

#include <QFont>

#include <stdexcept>

void reportException(std::exception_ptr error)
{
    QString message;
    try {
        std::rethrow_exception(error);
    } catch (const ShownError&) {
        // A ShownError has already been shown to the user, so no second dialog appears.
        return;
    } catch (const std::exception& e) {
        message = QString::fromUtf8(e.what());
    } catch (...) {
        message = QStringLiteral("未知错误");
    }
    MessageBox::error(QStringLiteral("Tallyo"), message);
}

TallyoApplication::TallyoApplication(int& argc, char** argv)
    : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("Tallyo"));
    QFont f = font();
    f.setFamilies({ QStringLiteral("Microsoft YaHei"), QStringLiteral("Noto Sans CJK SC"), f.family() });
    setFont(f);
}

bool TallyoApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        reportException(std::current_exception());
        // The event counts as handled, so the program keeps running.
        return true;
    }
}
