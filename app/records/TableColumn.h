// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

// One column of the record table: its header text and its share of the printed width.
struct TableColumn
{
    QString title;
    int widthWeight = 1;
};
