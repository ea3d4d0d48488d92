// SPDX-License-Identifier: MIT
#include "FamilyDetector.h"

#include "ModeTables.h"

void FamilyDetector::restart(ModeTable assumed, bool automatic)
{
    m_table = assumed;
    m_automatic = automatic;
    m_settled = false;
}

FamilyDetector::Finding FamilyDetector::take(quint8 functionCode, quint8 rangeCharacter)
{
    const std::optional<ModeTable> only = m_tables.onlyTableWith(functionCode, rangeCharacter);
    // A pair that yields no single table leaves the state untouched.
    if (!only)
        return Finding::Nothing;
    // With automatic off, m_table stays as restart() set it.
    if (!m_automatic)
        return *only == m_table ? Finding::Nothing : Finding::Contradicted;
    // The first match reports Settled even if it equals the assumed table; later, only a different
    // table does.
    if (m_settled && *only == m_table)
        return Finding::Nothing;
    m_table = *only;
    m_settled = true;
    return Finding::Settled;
}
