#include "ImageFiles.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHash>
#include <QImageReader>
#include <QMutex>
#include <QPainter>
#include <QResource>
#include <QtEndian>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

int paeth(int left, int up, int upLeft)
{
    const int p = left + up - upLeft;
    const int pa = std::abs(p - left);
    const int pb = std::abs(p - up);
    const int pc = std::abs(p - upLeft);
    if (pa <= pb && pa <= pc)
        return left;
    return pb <= pc ? up : upLeft;
}

quint32 adler32(const QByteArray &data)
{
    // The sums are reduced every 5552 bytes, the most after which they cannot overflow.
    quint32 a = 1;
    quint32 b = 0;
    const auto *p = reinterpret_cast<const uchar *>(data.constData());
    for (int left = data.size(); left > 0;) {
        const int n = qMin(left, 5552);
        for (int i = 0; i < n; ++i) {
            a += p[i];
            b += a;
        }
        a %= 65521;
        b %= 65521;
        p += n;
        left -= n;
    }
    return b << 16 | a;
}

// The bytes of a zlib stream made only of stored blocks, with their data check; empty for any
// other stream.
QByteArray storedZlibData(const QByteArray &stream)
{
    const auto *p = reinterpret_cast<const uchar *>(stream.constData());
    const int size = stream.size();
    // Deflate, no preset dictionary, header check.
    if (size < 2 || (p[0] & 0x0F) != 8 || (p[1] & 0x20) || (p[0] * 256 + p[1]) % 31 != 0)
        return {};
    QByteArray data;
    for (int at = 2;;) {
        if (size - at < 5 || (p[at] & 0x06) != 0) // block type 0: stored
            return {};
        const bool last = p[at] & 0x01;
        const int length = p[at + 1] | (p[at + 2] << 8);
        const int check = p[at + 3] | (p[at + 4] << 8);
        if ((length ^ check) != 0xFFFF || size - at - 5 < length)
            return {};
        const char *block = stream.constData() + at + 5;
        at += 5 + length;
        if (data.isNull() && last)
            data = QByteArray::fromRawData(block, length); // a single block, read where it lies
        else
            data.append(block, length);
        if (last)
            return size - at >= 4 && qFromBigEndian<quint32>(p + at) == adler32(data)
                       ? data
                       : QByteArray();
    }
}

} // namespace

QImage readStoredPng(const QByteArray &file)
{
    if (!file.startsWith(QByteArrayLiteral("\x89PNG\r\n\x1a\n")))
        return {};
    const char *bytes = file.constData();
    quint32 width = 0;
    quint32 height = 0;
    int dotsPerMeterX = 0;
    int dotsPerMeterY = 0;
    QByteArray stream;
    for (int at = 8;;) {
        if (file.size() - at < 12)
            return {};
        const quint32 length = qFromBigEndian<quint32>(bytes + at);
        if (length > quint32(file.size() - at - 12))
            return {};
        const char *type = bytes + at + 4;
        const char *data = bytes + at + 8;
        const bool first = at == 8;
        at += 12 + int(length);
        if (std::memcmp(type, "IHDR", 4) == 0) {
            // 8-bit RGBA, not interlaced: what the build writes.
            if (!first || length != 13 || data[8] != 8 || data[9] != 6 || data[10] != 0 ||
                data[11] != 0 || data[12] != 0)
                return {};
            width = qFromBigEndian<quint32>(data);
            height = qFromBigEndian<quint32>(data + 4);
        } else if (first) {
            return {};
        } else if (std::memcmp(type, "pHYs", 4) == 0) {
            if (length == 9 && data[8] == 1) { // pixels per metre
                dotsPerMeterX = int(qFromBigEndian<quint32>(data));
                dotsPerMeterY = int(qFromBigEndian<quint32>(data + 4));
            }
        } else if (std::memcmp(type, "IDAT", 4) == 0) {
            // One chunk is read where it lies.
            if (stream.isNull())
                stream = QByteArray::fromRawData(data, int(length));
            else
                stream.append(data, int(length));
        } else if (std::memcmp(type, "IEND", 4) == 0) {
            break;
        } else if (type[0] >= 'A' && type[0] <= 'Z') {
            return {}; // a chunk that changes the pixels
        }
    }
    // Larger pictures than the program's own are left to Qt's reader.
    constexpr quint32 largestSide = 16384;
    if (width == 0 || height == 0 || width > largestSide || height > largestSide)
        return {};
    const QByteArray rows = storedZlibData(stream);
    const qint64 stride = qint64(width) * 4;
    if (rows.size() != qint64(height) * (stride + 1))
        return {};

    // The rows are undone into the image as RGBA bytes, each against the one above it.
    QImage image(int(width), int(height), QImage::Format_RGBA8888);
    if (image.isNull())
        return {};
    const QByteArray zeros(int(stride), '\0');
    const auto *up = reinterpret_cast<const uchar *>(zeros.constData());
    const int n = int(stride);
    for (int y = 0; y < int(height); ++y) {
        const auto *in = reinterpret_cast<const uchar *>(rows.constData()) + y * (stride + 1);
        uchar *out = image.scanLine(y);
        const uchar filter = *in++;
        switch (filter) {
        case 0:
            std::memcpy(out, in, size_t(n));
            break;
        case 1:
            for (int i = 0; i < n; ++i)
                out[i] = uchar(in[i] + (i >= 4 ? out[i - 4] : 0));
            break;
        case 2:
            for (int i = 0; i < n; ++i)
                out[i] = uchar(in[i] + up[i]);
            break;
        case 3:
            for (int i = 0; i < n; ++i)
                out[i] = uchar(in[i] + ((i >= 4 ? out[i - 4] : 0) + up[i]) / 2);
            break;
        case 4:
            for (int i = 0; i < n; ++i)
                out[i] = uchar(in[i] + (i >= 4 ? paeth(out[i - 4], up[i], up[i - 4]) : up[i]));
            break;
        default:
            return {};
        }
        up = out;
    }
    // The format Qt's reader gives for such a file.
    image.convertTo(QImage::Format_ARGB32);
    if (dotsPerMeterX > 0 && dotsPerMeterY > 0) {
        image.setDotsPerMeterX(dotsPerMeterX);
        image.setDotsPerMeterY(dotsPerMeterY);
    }
    return image;
}

namespace {

// Every picture of a file (an .ico may hold several sizes).
QVector<QImage> readImages(const QString &fileName)
{
    // The program's own pictures (see readStoredPng), read in place.
    if (fileName.startsWith(QLatin1Char(':'))) {
        const QResource resource(fileName);
        if (resource.isValid() && resource.compressionAlgorithm() == QResource::NoCompression) {
            const QImage image = readStoredPng(QByteArray::fromRawData(
                reinterpret_cast<const char *>(resource.data()), int(resource.size())));
            if (!image.isNull())
                return {image};
        }
    }
    if (!QFileInfo::exists(fileName))
        return {};
    QImageReader reader(fileName, QFileInfo(fileName).suffix().toLower().toLatin1());
    reader.setAutoDetectImageFormat(false);
    QVector<QImage> images;
    const int count = qMax(reader.imageCount(), 1);
    for (int i = 0; i < count; ++i) {
        QImage image;
        if ((i > 0 && !reader.jumpToNextImage()) || !reader.read(&image))
            break;
        images.append(image);
    }
    return images;
}

QVector<QImage> imagesOf(const QString &fileName)
{
    if (!fileName.startsWith(QLatin1Char(':')))
        return readImages(fileName);
    static QMutex mutex;
    static QHash<QString, QVector<QImage>> resources;
    const QMutexLocker lock(&mutex);
    auto found = resources.find(fileName);
    if (found != resources.end())
        return *found;
    // A resource registered later may still bring the file: a miss is not kept.
    const QVector<QImage> images = readImages(fileName);
    if (!images.isEmpty())
        resources.insert(fileName, images);
    return images;
}

} // namespace

QImage readImageFile(const QString &fileName)
{
    const QVector<QImage> images = imagesOf(fileName);
    return images.isEmpty() ? QImage() : images.first();
}

void ImageFileIconEngine::addFile(const QString &fileName, const QSize &size, QIcon::Mode mode,
                                  QIcon::State state)
{
    // Only the program's resources wait: a file on disk could change or go before the icon
    // is used, and is read now, as Qt's engine reads it.
    if (fileName.startsWith(QLatin1Char(':'))) {
        m_pending.append({fileName, size, mode, state});
        m_pendingLookedFor = false;
    } else {
        icon();
        addImages({QFileInfo(fileName).absoluteFilePath(), size, mode, state});
    }
}

void ImageFileIconEngine::addImages(const PendingFile &file) const
{
    // All pictures of the file, or those of the size asked.
    for (const QImage &image : imagesOf(file.fileName)) {
        if (!file.size.isValid() || image.size() == file.size)
            m_icon.addPixmap(QPixmap::fromImage(image), file.mode, file.state);
    }
}

const QIcon &ImageFileIconEngine::icon() const
{
    for (const PendingFile &file : qAsConst(m_pending))
        addImages(file);
    m_pending.clear();
    m_pendingLookedFor = false;
    return m_icon;
}

bool ImageFileIconEngine::hasPendingFile() const
{
    if (!m_pendingLookedFor) {
        m_pendingFound =
            std::any_of(m_pending.cbegin(), m_pending.cend(),
                        [](const PendingFile &file) { return QFileInfo::exists(file.fileName); });
        m_pendingLookedFor = true;
    }
    return m_pendingFound;
}

void ImageFileIconEngine::addPixmap(const QPixmap &pixmap, QIcon::Mode mode, QIcon::State state)
{
    // After the files added before it, as the pixmap engine would hold them.
    icon();
    m_icon.addPixmap(pixmap, mode, state);
}

void ImageFileIconEngine::paint(QPainter *painter, const QRect &rect, QIcon::Mode mode,
                                QIcon::State state)
{
    // As the pixmap engine paints: the best pixmap for the rectangle, drawn to fill it.
    const qreal ratio = QCoreApplication::testAttribute(Qt::AA_UseHighDpiPixmaps)
                            ? painter->device()->devicePixelRatioF()
                            : 1.0;
    painter->drawPixmap(rect, pixmap(rect.size() * ratio, mode, state));
}

QPixmap ImageFileIconEngine::pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state)
{
    return icon().pixmap(size, mode, state);
}

QSize ImageFileIconEngine::actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state)
{
    return icon().actualSize(size, mode, state);
}

QList<QSize> ImageFileIconEngine::availableSizes(QIcon::Mode mode, QIcon::State state) const
{
    return icon().availableSizes(mode, state);
}

QIconEngine *ImageFileIconEngine::clone() const
{
    return new ImageFileIconEngine(*this);
}

void ImageFileIconEngine::virtual_hook(int id, void *data)
{
    // QIcon asks whether the icon is null at every layout and before every further file: a
    // file that is there counts as a picture without being read.
    if (id == IsNullHook)
        *static_cast<bool *>(data) = !hasPendingFile() && icon().isNull();
    else
        QIconEngine::virtual_hook(id, data);
}

QIconEngine *ImageFileIconEnginePlugin::create(const QString &)
{
    // Empty: QIcon then adds the file with the size, mode and state it was given.
    return new ImageFileIconEngine;
}

// Compiled here, where QT_STATICPLUGIN is defined, so that the plug-in is built in.
#include "moc_ImageFiles.cpp"
