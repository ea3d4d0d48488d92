// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QUrl>

#include <functional>

// Hands a local file to the desktop's default program for its type.
class LocalFileOpener
{
public:
    using Handler = std::function<bool(const QUrl &url)>;

    // Opens the file (made absolute against the working directory); false when nothing
    // took it. When the desktop's opener starts but then finds no program for the file (xdg-open
    // ends with a failure), `failedLater` is called from the event loop.
    static bool open(const QString &fileName, const std::function<void()> &failedLater = {});

    // Replaces what open() does, for tests; an empty handler restores the desktop's.
    static void setHandler(const Handler &handler);
};
