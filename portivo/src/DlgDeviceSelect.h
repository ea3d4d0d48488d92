// SPDX-License-Identifier: MIT
#pragma once

// Asks which bridge to open when more than one is attached.

#include <QDialog>
#include <QString>

class Portivo;

namespace Ui {
class DlgDeviceSelect;
}

class DlgDeviceSelect : public QDialog
{
    Q_OBJECT
public:
    explicit DlgDeviceSelect(Portivo *facade, QWidget *parent = nullptr);
    ~DlgDeviceSelect() override;

    // The path chosen; empty until the dialog is accepted.
    QString selectedPath() const { return m_selectedPath; }

    // The facade sets the model box's state before exec.
    void setModelBox(bool enabled, int index);

public slots:
    void on_cbbModel_currentIndexChanged(int index);
    void accept() override;

private:
    Ui::DlgDeviceSelect *ui;
    Portivo *m_facade;
    QString m_selectedPath;
};
