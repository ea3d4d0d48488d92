// SPDX-License-Identifier: MIT
#include "OptionDialog.h"

#include "MeterModel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <limits>

// Builds the options form and keeps what was preselected apart from what the user picks. The
// caller sets and reads the sampling and export widgets directly, while language and model go
// through setter and getter pairs that remember the starting choice. That memory lets a language
// preset pass without the restart notice and lets an unlisted model name survive the dialog. Both
// buttons end in one slot, which accepts or rejects.
OptionDialog::OptionDialog(bool fixedLanguage, QWidget *parent)
    : QDialog(parent), fixedLanguage(fixedLanguage)
{
    setWindowTitle(tr("Options"));

    sbSamplePoints = new QSpinBox(this);
    sbSamplePoints->setObjectName(QStringLiteral("sbSamplePoints"));
    sbSamplePoints->setRange(1, std::numeric_limits<int>::max());
    sbSampleRate = new QSpinBox(this);
    sbSampleRate->setObjectName(QStringLiteral("sbSampleRate"));
    sbSampleRate->setRange(0, std::numeric_limits<int>::max());
    sbSampleRate->setSuffix(QStringLiteral("mS"));
    cbSkipRepeat = new QCheckBox(this);
    cbSkipRepeat->setObjectName(QStringLiteral("cbSkipRepeat"));
    cbInfinite = new QCheckBox(tr("Infinite"), this);
    cbInfinite->setObjectName(QStringLiteral("cbInfinite"));
    cbMilliseconds = new QCheckBox(this);
    cbMilliseconds->setObjectName(QStringLiteral("cbMilliseconds"));
    btnOk = new QPushButton(tr("Ok"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnCancel = new QPushButton(tr("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    // Parented even when its row is left out, so that it goes with the dialog.
    cbbLanguage = new QComboBox(this);
    cbbLanguage->setObjectName(QStringLiteral("cbbLanguage"));
    cbbLanguage->addItem(tr("English"));
    cbbLanguage->addItem(tr("Chinese"));
    cbbModel = new QComboBox(this);
    cbbModel->setObjectName(QStringLiteral("cbbModel"));
    for (const MeterModel &model : MeterModels::offered()) {
        const QString text =
            model.automatic ? tr(model.optionsText) : tr(model.optionsText).arg(model.name);
        // The name travels as item data, so setModel() and model() do not depend on the translated
        // text.
        cbbModel->addItem(text, model.name);
    }

    auto *grid = new QGridLayout;
    int r = 0;
    // The row counter carries the optional language block: with it, the empty label fills row 1
    // and Meter lands in row 2, Sample points in 3; without it they take rows 0 and 1.
    if (!fixedLanguage) {
        grid->addWidget(new QLabel(tr("Language"), this), 0, 0, Qt::AlignRight);
        grid->addWidget(cbbLanguage, 0, 1);
        grid->addWidget(new QLabel(this), 1, 1);
        r = 2;
    } else {
        // It is a child of the dialog but in no layout, so it would otherwise be drawn over the
        // other widgets.
        cbbLanguage->hide();
    }
    grid->addWidget(new QLabel(tr("Meter"), this), r, 0, Qt::AlignRight);
    grid->addWidget(cbbModel, r, 1);
    ++r;
    grid->addWidget(new QLabel(tr("Sample points"), this), r, 0, Qt::AlignRight);
    grid->addWidget(sbSamplePoints, r, 1);
    grid->addWidget(cbInfinite, r, 2);
    grid->addWidget(new QLabel(tr("Sample rate"), this), r + 1, 0, Qt::AlignRight);
    grid->addWidget(sbSampleRate, r + 1, 1);
    grid->addWidget(new QLabel(tr("Skip repeat reading"), this), r + 2, 0, Qt::AlignRight);
    grid->addWidget(cbSkipRepeat, r + 2, 1);
    // A row of its own at the end.
    const int millisecondsRow = grid->rowCount();
    grid->addWidget(new QLabel(tr("Show milliseconds"), this), millisecondsRow, 0, Qt::AlignRight);
    grid->addWidget(cbMilliseconds, millisecondsRow, 1);

    cbAnalysisColumns = new QCheckBox(this);
    cbAnalysisColumns->setObjectName(QStringLiteral("cbAnalysisColumns"));
    // Read once, before the label goes in: adding the label raises the row count, and a second
    // call would put the check box one row lower.
    const int analysisRow = grid->rowCount();
    grid->addWidget(new QLabel(tr("Export analysis columns"), this), analysisRow, 0,
                    Qt::AlignRight);
    grid->addWidget(cbAnalysisColumns, analysisRow, 1);
    cbAnalysisColumns->setToolTip(
        tr("Exported and saved files get the columns ISO Time, Base Value, Base Unit and Flags "
           "after the six of the table."));

    cbReconnect = new QCheckBox(tr("Reconnect when the cable comes back"), this);
    cbReconnect->setObjectName(QStringLiteral("cbReconnect"));
    grid->addWidget(cbReconnect, grid->rowCount(), 1, 1, 2);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);

    auto *box = new QVBoxLayout(this);
    box->addLayout(grid);
    box->addLayout(buttons);

    // Connected after the items are added, since the first addItem() already moves the index from
    // -1 to 0.
    connect(cbbLanguage, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &OptionDialog::on_cbbLanguage_currentIndexChanged);
    // toggled also fires when the caller calls setChecked(), so a preset of Infinite greys out the
    // sample points too.
    connect(cbInfinite, &QCheckBox::toggled, this, &OptionDialog::on_infinite_toggled);
    connect(btnOk, &QPushButton::clicked, this, &OptionDialog::slotBtnClicked);
    connect(btnCancel, &QPushButton::clicked, this, &OptionDialog::slotBtnClicked);
}

// The index must be one of the combo box entries, 0 or 1. For 1, the box moves from 0 to 1, and
// the change slot finds 1 equal to the initial index and stays silent.
void OptionDialog::setLanguageIndex(int index)
{
    // Both first, so the index change below is not taken for the user's choice.
    initialLanguageIndex = index;
    currentLanguageIndex = index;
    cbbLanguage->setCurrentIndex(index);
}

int OptionDialog::languageIndex() const
{
    return currentLanguageIndex;
}

void OptionDialog::setModel(const QString &model)
{
    initialModel = model;
    const MeterModel described = MeterModels::describe(model);
    const QString entry =
        described.automatic ? described.name : MeterModels::offeredFor(described.modeTable).name;
    // findData() gives -1 for a name not in the list; the first entry is then selected.
    initialModelIndex = qMax(0, cbbModel->findData(entry));
    cbbModel->setCurrentIndex(initialModelIndex);
}

// Compares positions, not names: going to another entry and back again still returns the name
// given to setModel(). An empty initial name falls through to the entry's own.
QString OptionDialog::model() const
{
    // A name from options.xml that is not one of ours stays as long as its kind is kept.
    if (cbbModel->currentIndex() == initialModelIndex && !initialModel.isEmpty())
        return initialModel;
    return cbbModel->currentData().toString();
}

void OptionDialog::slotBtnClicked()
{
    // sender() is only set while a signal is being delivered; called directly, this slot would
    // reject.
    if (sender() == btnOk)
        accept();
    else
        reject();
}

void OptionDialog::on_infinite_toggled(bool checked)
{
    sbSamplePoints->setEnabled(!checked);
}

void OptionDialog::on_cbbLanguage_currentIndexChanged(int index)
{
    currentLanguageIndex = index;
    // Measured against the starting language, so switching back to it shows no notice.
    if (index != initialLanguageIndex)
        QMessageBox::information(this, QString(),
                                 tr("Please restart application for translation to take effect."),
                                 QMessageBox::Ok);
}
