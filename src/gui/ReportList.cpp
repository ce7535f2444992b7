/*
 * Builds a read-only table from a list of column specs and fills it row by row, numbering each row
 * in the first column. m_columns keeps each column's alignment for later rows.
 */
#include "gui/ReportList.h"

#include <QHeaderView>

ReportList::ReportList(const QList<Column>& columns, QWidget* parent)
    : QTableWidget(0, static_cast<int>(columns.size()), parent)
    , m_columns(columns)
{
    QStringList captions;
    for (const Column& c : columns)
        captions << c.caption;
    setHorizontalHeaderLabels(captions);
    for (int i = 0; i < columns.size(); ++i)
        if (columns[i].width > 0)
            setColumnWidth(i, columns[i].width);
    verticalHeader()->hide();
    setShowGrid(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
}

void ReportList::addRow(const QStringList& cells)
{
    const int row = rowCount();
    insertRow(row);
    // The row number comes first, so cells[0] lands in column 1; the third row added starts with
    // "3".
    QStringList texts = QStringList { QString::number(row + 1) } + cells;
    // Surplus cells are dropped; missing ones leave no item, and cell() returns an empty string
    // for them.
    for (int c = 0; c < columnCount() && c < texts.size(); ++c) {
        auto* item = new QTableWidgetItem(texts[c]);
        item->setTextAlignment(m_columns[c].alignment);
        setItem(row, c, item);
    }
}

QString ReportList::cell(int row, int column) const
{
    const QTableWidgetItem* i = item(row, column);
    return i ? i->text() : QString();
}
