// SPDX-License-Identifier: MIT
#pragma once

#include <QIcon>
#include <QImage>
#include <QString>

// The pixels of a picture of the program's own (":/image/name.png", or the window's .ico), at
// a device pixel ratio of 1 also for an @2x one. Made from its undecoded pixels
// (":/pixels/name.argb") where the build has them: decoding the window's few dozen PNG pictures
// took a good part of the start-up, and an ICO needs an image plug-in. Otherwise read by its
// suffix alone, as a reader left to find the format asks every installed image plug-in first.
QImage readResourceImage(const QString &path);

// The icon of one picture, as QIcon::addFile makes it: the picture, and on a screen of higher
// density its @2x file beside it.
QIcon resourceIcon(const QString &path);
