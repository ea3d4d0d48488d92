// SPDX-License-Identifier: MIT
// The module that the chart's SVG export loads.
#include "SvgDrawing.h"

#include <QSvgGenerator>

// Returns a heap-made generator that the caller must delete after painting; `output` stays the
// caller's and must outlive it. C linkage keeps the symbol name unmangled for lookup by name.
extern "C" Q_DECL_EXPORT QPaintDevice *meterdeskSvgDevice(QIODevice *output, const QSize &size,
                                                          const QRect &viewBox, int resolution,
                                                          const QString &title)
{
    auto *svg = new QSvgGenerator;
    svg->setOutputDevice(output);
    svg->setSize(size);
    svg->setViewBox(viewBox);
    svg->setResolution(resolution);
    svg->setTitle(title);
    return svg;
}
