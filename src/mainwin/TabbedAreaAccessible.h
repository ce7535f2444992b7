#pragma once

#include <QAccessibleWidget>

class QMdiArea;

// Accessibility of a tabbed QMdiArea. Qt's own interface lists only the child windows,
// so screen readers and automation see no tab bar and cannot switch between the
// working windows. This one lists the tab bar first, then the child windows.
class TabbedAreaAccessible : public QAccessibleWidget {
public:
    explicit TabbedAreaAccessible(QMdiArea* area);

    // Makes every QMdiArea of the process use this interface; safe to call repeatedly.
    static void install();

    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;

private:
    QList<QWidget*> parts() const;
};
