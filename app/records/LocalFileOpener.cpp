// SPDX-License-Identifier: MIT
#include "LocalFileOpener.h"

#include <QDesktopServices>
#include <QFileInfo>

namespace {

// Local files go to the desktop unless setHandler() has stored a non-empty handler here, which
// open() then calls instead; the static is built on first use.
LocalFileOpener::Handler &handler()
{
    static LocalFileOpener::Handler current;
    return current;
}

} // namespace

bool LocalFileOpener::open(const QString &fileName)
{
    const QUrl url = QUrl::fromLocalFile(QFileInfo(fileName).absoluteFilePath());
    if (handler())
        return handler()(url);
    return QDesktopServices::openUrl(url);
}

void LocalFileOpener::setHandler(const Handler &replacement)
{
    handler() = replacement;
}
