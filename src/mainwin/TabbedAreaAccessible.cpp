/*
 * Gives every QMdiArea an accessibility interface that lists the tab bar first and then the child
 * windows. A factory installed once hands out the interface. parts() builds the list anew on each
 * call, so it always follows the current view mode and windows. childCount, child and indexOfChild
 * all index that same list, so their indices agree.
 */
#include "mainwin/TabbedAreaAccessible.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTabBar>

namespace {
QAccessibleInterface* tabbedAreaFactory(const QString& className, QObject* object)
{
    // For any other object it returns nullptr, which leaves the object to Qt's other interfaces.
    if (className == u"QMdiArea" && object && object->isWidgetType())
        return new TabbedAreaAccessible(static_cast<QMdiArea*>(object));
    return nullptr;
}
} // namespace

TabbedAreaAccessible::TabbedAreaAccessible(QMdiArea* area)
    : QAccessibleWidget(area, QAccessible::LayeredPane)
{
}

void TabbedAreaAccessible::install()
{
    // A static local is set up only once, so repeated calls install the factory only once.
    static const bool installed = [] {
        QAccessible::installFactory(tabbedAreaFactory);
        return true;
    }();
    (void)installed;
}

QList<QWidget*> TabbedAreaAccessible::parts() const
{
    QList<QWidget*> out;
    auto* area = static_cast<QMdiArea*>(widget());
    if (area->viewMode() == QMdiArea::TabbedView)
        if (auto* bar = area->findChild<QTabBar*>(QString(), Qt::FindDirectChildrenOnly))
            out << bar;
    for (QMdiSubWindow* sub : area->subWindowList(QMdiArea::CreationOrder))
        out << sub;
    return out;
}

int TabbedAreaAccessible::childCount() const
{
    return static_cast<int>(parts().size());
}

QAccessibleInterface* TabbedAreaAccessible::child(int index) const
{
    const QList<QWidget*> all = parts();
    // Example: a tab bar and two windows give indices 0 to 2; index 3 or -1 yields nullptr.
    if (index < 0 || index >= all.size())
        return nullptr;
    return QAccessible::queryAccessibleInterface(all[index]);
}

int TabbedAreaAccessible::indexOfChild(const QAccessibleInterface* child) const
{
    if (!child || !child->object() || !child->object()->isWidgetType())
        return -1;
    // A widget that is not among the parts gives -1.
    return static_cast<int>(parts().indexOf(static_cast<QWidget*>(child->object())));
}
