// SPDX-License-Identifier: MIT
#pragma once

#include "TableColumn.h"

#include <QList>
#include <QString>

class QAbstractItemModel;

// Prints the table through TablePrinter's preview and returns when the preview is closed. The
// printing is a module of its own (MeterTablePrint), loaded at the first print: linked into
// the program, the print support library would be loaded at every start. False when the
// module cannot be loaded.
bool printTable(const QAbstractItemModel *model, const QString &title,
                const QList<TableColumn> &columns);

// The module's entry point, meterdeskPrintTable.
using PrintTableFunction = void(const QAbstractItemModel *model, const QString &title,
                                const QList<TableColumn> &columns);
