// SPDX-License-Identifier: MIT
#pragma once

#include <QList>
#include <QString>

// The two mode tables of this meter family: B is the one of the meters with AC+DC.
enum class ModeTable
{
    A,
    B
};

// What a meter model name means to the program.
struct MeterModel
{
    QString name;
    ModeTable modeTable = ModeTable::A;
    // Whether the window offers the peak MAX/MIN actions for it.
    bool hasPeakActions = true;
    // Its entry in the Options dialog: a source text of the dialog's translation context, %1
    // standing for the name (Automatic has none); null when the dialog does not offer the model.
    const char *optionsText = nullptr;
    // The replies decide the mode table (FamilyDetector); modeTable is the one assumed first.
    bool automatic = false;

    // Table B holds the functions only these meters have (LPF, AC+DC).
    bool readsAcdc() const { return modeTable == ModeTable::B; }
};

namespace MeterModels {
// The models known by name, in the order the Options dialog lists those it offers.
const QList<MeterModel> &known();
// The known model of exactly that name; any other name is read from its letters.
MeterModel describe(const QString &name);
// The models the Options dialog offers, in its order.
QList<MeterModel> offered();
// The offered model with that mode table, Automatic aside: the one to choose for such a meter.
MeterModel offeredFor(ModeTable table);
// The model whose mode table the replies decide: the default of new settings.
QString automatic();

// The meter connection's model until it is given another.
QString connectionDefault();
// The window's model, also meterlog's default.
QString windowDefault();
} // namespace MeterModels
