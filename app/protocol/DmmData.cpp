// SPDX-License-Identifier: MIT
#include "DmmData.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>

#include <unordered_set>

namespace {

struct TextsHash
{
    std::size_t operator()(const DmmData::Texts &t) const
    {
        std::size_t h = 0;
        for (const QString *text : {&t.unit, &t.range, &t.function, &t.maxMin, &t.peak, &t.acdc})
            h = h * 31 + qHash(*text);
        return h;
    }
};

// Every combination of texts ever used, kept until the process ends so that the references
// the accessors hand out never dangle. Measurements are made on more than one thread (the
// window and the console logger), hence the lock.
class TextsPool
{
public:
    const DmmData::Texts *intern(const DmmData::Texts &texts)
    {
        QMutexLocker locker(&m_mutex);
        return &*m_texts.insert(texts).first;
    }

private:
    QMutex m_mutex;
    std::unordered_set<DmmData::Texts, TextsHash> m_texts;
};

TextsPool &pool()
{
    // Never destroyed: measurements may outlive every other static object.
    static TextsPool *const instance = new TextsPool;
    return *instance;
}

} // namespace

bool DmmData::Texts::operator==(const Texts &other) const
{
    return unit == other.unit && range == other.range && function == other.function &&
           maxMin == other.maxMin && peak == other.peak && acdc == other.acdc;
}

DmmData::DmmData(QObject *parent) : QObject(parent), m_texts(pool().intern(Texts())) {}

template <typename Change> void DmmData::changeTexts(Change change)
{
    Texts texts = *m_texts;
    change(texts);
    if (!(texts == *m_texts))
        m_texts = pool().intern(texts);
}

void DmmData::setUnitText(const QString &unitText)
{
    changeTexts([&](Texts &t) { t.unit = unitText; });
}

void DmmData::setRangeText(const QString &rangeText)
{
    changeTexts([&](Texts &t) { t.range = rangeText; });
}

void DmmData::setFunctionText(const QString &functionText)
{
    changeTexts([&](Texts &t) { t.function = functionText; });
}

void DmmData::setMaxMinText(const QString &maxMinText)
{
    changeTexts([&](Texts &t) { t.maxMin = maxMinText; });
}

void DmmData::setPeakText(const QString &peakText)
{
    changeTexts([&](Texts &t) { t.peak = peakText; });
}

void DmmData::setAcdcText(const QString &acdcText)
{
    changeTexts([&](Texts &t) { t.acdc = acdcText; });
}
