// SPDX-License-Identifier: MIT
#include "FileDialogs.h"

#include "ExportNames.h"

#include <QFileDialog>

namespace {

// Work shorter than this shows no progress dialog.
constexpr int progressDelayMs = 500;
// Steps of a progress bar that counts bytes.
constexpr int byteSteps = 1000;

} // namespace

QString askSaveFileName(QWidget *parent, const QString &caption, const QString &suggested,
                        const QString &filter, const QString &suffix)
{
    const QString chosen = QFileDialog::getSaveFileName(parent, caption, suggested, filter);
    return chosen.isEmpty() ? QString() : ExportNames::withSuffix(chosen, suffix);
}

FileProgressDialog::FileProgressDialog(const QString &label, int maximum, QWidget *parent)
    : QProgressDialog(label, tr("Cancel"), 0, maximum, parent)
{
    setWindowModality(Qt::WindowModal);
    setAutoReset(false);
    setAutoClose(false);
    setMinimumDuration(progressDelayMs);
}

bool FileProgressDialog::showBytes(qint64 done, qint64 total)
{
    setMaximum(byteSteps);
    setValue(total > 0 ? int(done * byteSteps / total) : 0);
    return !wasCanceled();
}

bool FileProgressDialog::showRows(int done, int total)
{
    setMaximum(total);
    setValue(done);
    return !wasCanceled();
}
