// SPDX-License-Identifier: MIT
#include "LimitsDialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>

namespace {

// Shows a function's limits as editable text and turns the text back into numbers on request. NaN
// stands for "no limit" on both sides: it is shown as an empty field, and an empty field is read
// back as NaN. The constructor fills the widgets once; limits() and beep() read them afresh at
// each call, so nothing is cached.
QString fieldText(double value)
{
    return std::isnan(value) ? QString() : QString::number(value, 'g', 12);
}

// "inf" and "nan" may parse as numbers, so the finite check is what turns them into NaN like an
// empty field. The C locale matches the decimal point that fieldText() writes.
double fieldValue(const QLineEdit *edit)
{
    bool ok = false;
    const double value = QLocale::c().toDouble(edit->text().trimmed(), &ok);
    return ok && std::isfinite(value) ? value : qQNaN();
}

} // namespace

LimitsDialog::LimitsDialog(const QString &function, const QString &unit,
                           const FunctionLimits &limits, bool beep, QWidget *parent)
    : QDialog(parent), m_low(new QLineEdit(fieldText(limits.low), this)),
      m_high(new QLineEdit(fieldText(limits.high), this)),
      m_hysteresis(new QLineEdit(fieldText(limits.hysteresis), this)),
      m_beep(new QCheckBox(tr("Beep at each excursion"), this))
{
    setObjectName(QStringLiteral("LimitsDialog"));
    setWindowTitle(tr("Limits of %1").arg(function));
    m_low->setObjectName(QStringLiteral("editLowLimit"));
    m_high->setObjectName(QStringLiteral("editHighLimit"));
    m_hysteresis->setObjectName(QStringLiteral("editHysteresis"));
    // Seen only while the field is empty; worked out once from the limits passed in, so it does
    // not follow later edits.
    m_hysteresis->setPlaceholderText(QString::number(limits.effectiveHysteresis(), 'g', 6));
    m_beep->setChecked(beep);
    auto *form = new QFormLayout(this);
    form->addRow(new QLabel(tr("Values in %1; empty for no limit.").arg(unit), this));
    form->addRow(tr("Low limit"), m_low);
    form->addRow(tr("High limit"), m_high);
    form->addRow(tr("Hysteresis"), m_hysteresis);
    form->addRow(m_beep);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    form->addRow(buttons);
}

FunctionLimits LimitsDialog::limits() const
{
    return {fieldValue(m_low), fieldValue(m_high), fieldValue(m_hysteresis)};
}

bool LimitsDialog::beep() const
{
    return m_beep->isChecked();
}
