// SPDX-License-Identifier: MIT
// The module that printTable loads.
#include "TablePrint.h"
#include "TablePrinter.h"

// Hands the table, title and columns to a printer that lives for this call; extern "C" keeps the
// name unmangled for lookup by string.
extern "C" Q_DECL_EXPORT void meterdeskPrintTable(const QAbstractItemModel *model,
                                                  const QString &title,
                                                  const QList<TableColumn> &columns)
{
    TablePrinter printer(model);
    printer.setTitle(title);
    printer.setColumns(columns);
    printer.print();
}
