// SPDX-License-Identifier: MIT
// Renders the SVG sources of the program's images to bitmap files at build time.
// Usage: meterdesk_svgrender [--size N | --scale N] <in.svg> <out.png|out.ico|out.argb> [...]
// Each picture is rendered at the pixel size its SVG declares (width/height), N times that
// after --scale N (the @2x pictures), or N x N pixels after --size N (the desktop's icons).
// An .argb file holds the pixels as the program draws them, read without decoding: width and
// height (32 bits each, in this machine's byte order), then QImage::Format_ARGB32_Premultiplied.
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QSvgRenderer>
#include <cstdio>

static bool writeRaw(const QImage &image, const QString &target)
{
    QFile file(target);
    const quint32 size[2] = {quint32(image.width()), quint32(image.height())};
    const qint64 bytes = qint64(image.width()) * 4;
    bool ok = file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
              file.write(reinterpret_cast<const char *>(size), sizeof size) == sizeof size;
    for (int y = 0; ok && y < image.height(); ++y)
        ok = file.write(reinterpret_cast<const char *>(image.constScanLine(y)), bytes) == bytes;
    if (!ok || !file.flush()) {
        std::fprintf(stderr, "cannot write %s: %s\n", qPrintable(target),
                     qPrintable(file.errorString()));
        return false;
    }
    return true;
}

static bool render(const QString &source, const QString &target, int side, int scale)
{
    QSvgRenderer renderer(source);
    if (!renderer.isValid()) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(source));
        return false;
    }
    const QSize size = side > 0 ? QSize(side, side) : renderer.defaultSize() * scale;
    if (size.isEmpty()) {
        std::fprintf(stderr, "%s declares no size\n", qPrintable(source));
        return false;
    }
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter);
    }
    if (target.endsWith(QLatin1String(".argb")))
        return writeRaw(image.convertToFormat(QImage::Format_ARGB32_Premultiplied), target);
    QImageWriter writer(target);
    if (!writer.write(image)) {
        std::fprintf(stderr, "cannot write %s: %s\n", qPrintable(target),
                     qPrintable(writer.errorString()));
        return false;
    }
    return true;
}

int main(int argc, char *argv[])
{
    // No GUI application: the build must not need a display.
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    int side = 0;
    int scale = 1;
    if (args.size() >= 2 && args.first() == QLatin1String("--size")) {
        side = args.at(1).toInt();
        args = args.mid(2);
    } else if (args.size() >= 2 && args.first() == QLatin1String("--scale")) {
        scale = args.at(1).toInt();
        args = args.mid(2);
    }
    if (args.isEmpty() || args.size() % 2 != 0 || side < 0 || scale < 1) {
        std::fprintf(stderr, "usage: meterdesk_svgrender [--size N | --scale N] <in.svg> <out> "
                             "[<in.svg> <out> ...]\n");
        return 2;
    }
    for (int i = 0; i < args.size(); i += 2) {
        if (!render(args.at(i), args.at(i + 1), side, scale))
            return 1;
    }
    return 0;
}
