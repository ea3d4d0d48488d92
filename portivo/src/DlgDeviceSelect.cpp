// SPDX-License-Identifier: MIT
#include "DlgDeviceSelect.h"

#include "DeviceSelection.h"
#include "ui_DlgDeviceSelect.h"

#include <QSignalBlocker>

#include <algorithm>

DlgDeviceSelect::DlgDeviceSelect(Portivo *facade, QWidget *parent)
    : QDialog(parent), ui(new Ui::DlgDeviceSelect), m_facade(facade)
{
    // setupUi also connects on_cbbModel_currentIndexChanged by its name; renaming the slot or the
    // box would break that link without a compile error.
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
    // Called directly because the blocked index change lists nothing, and the device box must be
    // filled before the dialog shows.
    on_cbbModel_currentIndexChanged(ui->cbbModel->currentIndex());
}

void DlgDeviceSelect::on_cbbModel_currentIndexChanged(int index)
{
    // The box index is cast straight to the model: row 0 lists ModelZarnik, row 1 ModelTamrix.
    const QList<HIDDeviceInfo> devices = m_facade->getDeivces(DeviceModel(index));
    ui->cbbDevs->clear();
    for (const HIDDeviceInfo &info : devices)
        ui->cbbDevs->addItem(info.devicePath);
    ui->cbbDevs->setCurrentIndex(0);
}

void DlgDeviceSelect::accept()
{
    // Stored before the base class ends exec, so the caller can read it as soon as exec returns.
    m_selectedPath = ui->cbbDevs->currentText();
    QDialog::accept();
}

// The chooser captures nothing and works on the facade passed to it. It needs a non-empty list,
// because it reads the first bridge unchecked.
void chooseBridgeInDialog(Portivo &portivo)
{
    portivo.setBridgeChooser([](Portivo &facade, const QList<HIDDeviceInfo> &bridges) {
        // The model box is open only when there are bridges of more than one model, and
        // shows the first model that has any.
        const DeviceModel first = bridges.first().model;
        // Two Zarnik bridges give false and lock the box at 0; one Zarnik and one Tamrix give
        // true.
        const bool severalModels = std::any_of(
            bridges.begin(), bridges.end(), [&](const auto &info) { return info.model != first; });
        DlgDeviceSelect dialog(&facade);
        dialog.setModelBox(severalModels, first);
        if (dialog.exec() != QDialog::Accepted)
            return HIDDeviceInfo();
        const QString path = dialog.selectedPath();
        // The dialog takes its own listing, so a bridge attached since this list was made can be
        // picked yet match nothing here; that counts as no choice.
        for (const HIDDeviceInfo &info : bridges) {
            if (info.devicePath == path)
                return info;
        }
        return HIDDeviceInfo();
    });
}
