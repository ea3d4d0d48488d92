// SPDX-License-Identifier: MIT
#pragma once

#include "MeterModel.h"
#include "ModeEntry.h"

#include <QList>
#include <QString>

#include <optional>

// The two mode tables of this meter family and the one in use. The entries are owned here and
// never change after they are built, so the pointers handed out in measurements stay valid for
// as long as this object lives.
class ModeTables
{
public:
    ModeTables();
    ~ModeTables();
    ModeTables(const ModeTables &) = delete;
    ModeTables &operator=(const ModeTables &) = delete;

    // Rebuilds both tables; the current table keeps its variant. Pointers to old entries die,
    // so this belongs in the owner's construction only.
    void buildModeTables();
    // The table of that model (MeterModels::describe).
    void selectModeTable(const QString &model);
    void selectModeTable(ModeTable table);
    // First entry of the current table with this function code and range character, or null.
    const ModeEntry *findModeEntry(quint8 functionCode, quint8 rangeCharacter) const;
    // The one table with an entry for this function code and range character; none when both
    // tables have one, or neither.
    std::optional<ModeTable> onlyTableWith(quint8 functionCode, quint8 rangeCharacter) const;

    const QList<ModeEntry *> &tableA() const { return m_tableA; }
    const QList<ModeEntry *> &tableB() const { return m_tableB; }
    const QList<ModeEntry *> &currentTable() const { return m_currentTable; }
    bool isTableBCurrent() const { return m_tableBCurrent; }

private:
    QList<ModeEntry *> m_tableA;
    QList<ModeEntry *> m_tableB;
    QList<ModeEntry *> m_currentTable; // shares the list of A or B, not the entries' ownership
    bool m_tableBCurrent = false;
};
