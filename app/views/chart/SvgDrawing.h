// SPDX-License-Identifier: MIT
#pragma once

class QIODevice;
class QPaintDevice;
class QRect;
class QSize;
class QString;

// The chart's SVG export paints on a device that the module MeterSvgDrawing makes, loaded at
// the first export: linked into the program, the SVG library would be loaded at every start.
// The device writes the drawing to `output` when its painter ends; `resolution` is in dots per
// inch. The module's entry point is meterdeskSvgDevice.
using SvgDeviceFactory = QPaintDevice *(QIODevice *output, const QSize &size, const QRect &viewBox,
                                        int resolution, const QString &title);
