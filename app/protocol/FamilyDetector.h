// SPDX-License-Identifier: MIT
#pragma once

#include "MeterModel.h"

#include <QtGlobal>

class ModeTables;

// Which of the two mode tables a meter's replies belong to. A reply whose function and range
// only one table has tells the family; one that both tables have (DCV, say, with another full
// scale in each) tells nothing, and neither does one that no table has.
class FamilyDetector
{
public:
    enum class Finding
    {
        Nothing,      // the reply tells nothing new
        Settled,      // automatic: the reply told the family, table() is it from now on
        Contradicted, // fixed: only the other table has the reply
    };

    explicit FamilyDetector(const ModeTables &tables) : m_tables(tables) {}

    // Starts over unsettled. Automatic: the replies decide, `assumed` serves until one does;
    // otherwise `assumed` is the model's table and stays.
    void restart(ModeTable assumed, bool automatic);
    // One verified measurement reply. Automatic, a later reply that only the other table has
    // settles the family anew: another meter on the same cable.
    Finding take(quint8 functionCode, quint8 rangeCharacter);

    bool isAutomatic() const { return m_automatic; }
    // Automatic, and a reply told the family since the restart.
    bool isSettled() const { return m_settled; }
    // The table the replies are read with.
    ModeTable table() const { return m_table; }

private:
    const ModeTables &m_tables;
    ModeTable m_table = ModeTable::A;
    bool m_automatic = false;
    bool m_settled = false;
};
