// SPDX-License-Identifier: MIT
#include "ResourceIcon.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QPixmap>
#include <QResource>

#include <cstring>

namespace {

// Width and height, then the rows: as tools/svgrender writes it.
QImage rawPicture(const QString &path)
{
    const QResource resource(path);
    quint32 size[2] = {};
    if (!resource.isValid() || resource.compressionAlgorithm() != QResource::NoCompression ||
        resource.size() < qint64(sizeof size))
        return QImage();
    std::memcpy(size, resource.data(), sizeof size);
    const qint64 rowBytes = qint64(size[0]) * 4;
    if (size[0] == 0 || size[0] > 4096 ||
        resource.size() != qint64(sizeof size) + rowBytes * size[1])
        return QImage();
    // The resource stays in memory for the whole process: no copy.
    return QImage(resource.data() + sizeof size, int(size[0]), int(size[1]), int(rowBytes),
                  QImage::Format_ARGB32_Premultiplied);
}

} // namespace

QImage readResourceImage(const QString &path)
{
    const QFileInfo file(path);
    if (file.suffix() == QLatin1String("png") || file.suffix() == QLatin1String("ico")) {
        const QImage raw = rawPicture(QStringLiteral(":/pixels/") + file.completeBaseName() +
                                      QLatin1String(".argb"));
        if (!raw.isNull())
            return raw;
    }
    QImageReader reader(path, file.suffix().toLatin1());
    reader.setAutoDetectImageFormat(false);
    QImage image = reader.read();
    image.setDevicePixelRatio(1.0);
    return image;
}

QIcon resourceIcon(const QString &path)
{
    QIcon icon;
    // Each sized by its pixels, as the icon takes a picture from its file.
    const auto add = [&icon](const QString &file) {
        const QImage image = readResourceImage(file);
        if (!image.isNull())
            icon.addPixmap(QPixmap::fromImage(image));
    };
    add(path);
    const QString larger = qt_findAtNxFile(path, qApp->devicePixelRatio());
    if (larger != path)
        add(larger);
    return icon;
}
