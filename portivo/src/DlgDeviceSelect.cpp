// SPDX-License-Identifier: MIT
#include "DlgDeviceSelect.h"

#include "Portivo.h"
#include "ui_DlgDeviceSelect.h"

#include <QSignalBlocker>

// Shows the bridges of one model at a time and keeps the path the user accepts. setModelBox()
// fills the list before the dialog runs, and a change of model fills it again.
DlgDeviceSelect::DlgDeviceSelect(Portivo *facade, QWidget *parent)
    : QDialog(parent), ui(new Ui::DlgDeviceSelect), m_facade(facade)
{
    ui->setupUi(this);
    connect(ui->buttonBox, &QDialogButtonBox::accepted, this, &DlgDeviceSelect::accept);
    connect(ui->buttonBox, &QDialogButtonBox::rejected, this, &DlgDeviceSelect::reject);
    setWindowTitle(tr("Device List"));
}

DlgDeviceSelect::~DlgDeviceSelect()
{
    delete ui;
}

void DlgDeviceSelect::setModelBox(bool enabled, int index)
{
    ui->cbbModel->setEnabled(enabled);
    {
        // One listing below, not a second one from the index change.
        const QSignalBlocker blocker(ui->cbbModel);
        ui->cbbModel->setCurrentIndex(index);
    }
    // Called directly because the blocked signal cannot reach the slot, and an unchanged index
    // would emit nothing.
    on_cbbModel_currentIndexChanged(ui->cbbModel->currentIndex());
}

void DlgDeviceSelect::on_cbbModel_currentIndexChanged(int index)
{
    // The index is cast to the enum, so the box must hold Zarnik at 0 and Tamrix at 1.
    const QList<HIDDeviceInfo> devices = m_facade->getDeivces(DeviceModel(index));
    ui->cbbDevs->clear();
    for (const HIDDeviceInfo &info : devices)
        ui->cbbDevs->addItem(info.devicePath);
    ui->cbbDevs->setCurrentIndex(0);
}

void DlgDeviceSelect::accept()
{
    m_selectedPath = ui->cbbDevs->currentText();
    QDialog::accept();
}
