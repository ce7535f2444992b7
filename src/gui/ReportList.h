#pragma once

#include <QStringList>
#include <QTableWidget>

// A read-only report list with grid lines and whole-row selection.
class ReportList : public QTableWidget {
    Q_OBJECT
public:
    struct Column {
        QString caption;
        int width; // 0: default width
        Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
    };

    ReportList(const QList<Column>& columns, QWidget* parent = nullptr);
    // Adds a row: its number from 1 in the first column, then the cells.
    void addRow(const QStringList& cells);
    void clearRows() { setRowCount(0); }
    QString cell(int row, int column) const;

private:
    QList<Column> m_columns;
};
