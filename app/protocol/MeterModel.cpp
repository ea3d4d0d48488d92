// SPDX-License-Identifier: MIT
#include "MeterModel.h"

#include <QtGlobal>

namespace {

// A name outside the list: an "e" in any case marks a meter with AC+DC, a capital "B" one
// without the peak modes.
MeterModel fromLetters(const QString &name)
{
    MeterModel model;
    model.name = name;
    model.modeTable =
        name.contains(QLatin1Char('e'), Qt::CaseInsensitive) ? ModeTable::B : ModeTable::A;
    model.hasPeakActions = !name.contains(QLatin1Char('B'));
    return model;
}

} // namespace

const QList<MeterModel> &MeterModels::known()
{
    // "%1" alone has nothing to translate, so it is not marked for translation.
    static const QList<MeterModel> models = {
        {connectionDefault(), ModeTable::A, true, nullptr},
        {automatic(), ModeTable::A, true, QT_TRANSLATE_NOOP("OptionDialog", "Automatic"), true},
        {windowDefault(), ModeTable::A, true, "%1"},
        {QStringLiteral("RX730E"), ModeTable::B, true,
         QT_TRANSLATE_NOOP("OptionDialog", "%1 (with AC+DC)")},
    };
    return models;
}

MeterModel MeterModels::describe(const QString &name)
{
    for (const MeterModel &model : known()) {
        if (model.name == name)
            return model;
    }
    return fromLetters(name);
}

QList<MeterModel> MeterModels::offered()
{
    QList<MeterModel> models;
    for (const MeterModel &model : known()) {
        if (model.optionsText)
            models.append(model);
    }
    return models;
}

MeterModel MeterModels::offeredFor(ModeTable table)
{
    const QList<MeterModel> models = offered();
    for (const MeterModel &model : models) {
        if (model.modeTable == table && !model.automatic)
            return model;
    }
    return models.value(0);
}

QString MeterModels::automatic()
{
    // Spelled out in the list: its letters alone would make it a table A model.
    return QStringLiteral("Automatic");
}

QString MeterModels::connectionDefault()
{
    return QStringLiteral("RX52K+");
}

QString MeterModels::windowDefault()
{
    return QStringLiteral("RX730F");
}
