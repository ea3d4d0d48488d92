// SPDX-License-Identifier: MIT
#pragma once

#include <QProgressDialog>
#include <QString>

class QWidget;

// The save dialog of every export: the chosen name, with `suffix` added as
// ExportNames::withSuffix adds it; empty when cancelled.
QString askSaveFileName(QWidget *parent, const QString &caption, const QString &suggested,
                        const QString &filter, const QString &suffix);

// The progress of long file work: window-modal, so the window stays alive and can cancel; it
// appears only when the work lasts longer than a moment and stays until it is closed.
class FileProgressDialog : public QProgressDialog
{
    Q_OBJECT
public:
    FileProgressDialog(const QString &label, int maximum, QWidget *parent);

    // For work that counts bytes; false once cancelled.
    bool showBytes(qint64 done, qint64 total);
    // For work that counts rows; false once cancelled.
    bool showRows(int done, int total);

    // Rows or lines between two looks at the dialog (each one runs the event loop).
    static constexpr int interval = 1024;
};
