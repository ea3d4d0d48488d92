// SPDX-License-Identifier: MIT
#pragma once

#include "ExcursionRule.h"

#include <QDialog>

class QCheckBox;
class QLineEdit;

// The low and high limit of one function and the hysteresis, in its base unit; an empty
// field is no limit (no hysteresis: the default). Also whether each excursion beeps.
class LimitsDialog : public QDialog
{
    Q_OBJECT
public:
    LimitsDialog(const QString &function, const QString &unit, const FunctionLimits &limits,
                 bool beep, QWidget *parent = nullptr);

    // As entered; a field that is no number counts as empty.
    FunctionLimits limits() const;
    bool beep() const;

private:
    QLineEdit *m_low;
    QLineEdit *m_high;
    QLineEdit *m_hysteresis;
    QCheckBox *m_beep;
};
