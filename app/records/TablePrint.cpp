// SPDX-License-Identifier: MIT
#include "TablePrint.h"

#include "PrivateModule.h"

// Looks up the printing module's entry point by name and calls it through the PrintTableFunction
// type, which must match the exported function's signature exactly.
bool printTable(const QAbstractItemModel *model, const QString &title,
                const QList<TableColumn> &columns)
{
    auto *print = reinterpret_cast<PrintTableFunction *>(
        resolvePrivateModule(QStringLiteral("MeterTablePrint"), "meterdeskPrintTable",
                             "The printing module MeterTablePrint was not found: no printing."));
    if (!print)
        return false;
    print(model, title, columns);
    return true;
}
