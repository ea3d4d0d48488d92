#include "ImageFiles.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>

QImage readImageFile(const QString &fileName)
{
    QImageReader reader(fileName, QFileInfo(fileName).suffix().toLower().toLatin1());
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

void ImageFileIconEngine::addFile(const QString &fileName, const QSize &size, QIcon::Mode mode,
                                  QIcon::State state)
{
    QImageReader reader(fileName, QFileInfo(fileName).suffix().toLower().toLatin1());
    reader.setAutoDetectImageFormat(false);
    // Every picture of the file (an .ico may hold several sizes), or those of the size asked.
    const int count = qMax(reader.imageCount(), 1);
    for (int i = 0; i < count; ++i) {
        QImage image;
        if ((i > 0 && !reader.jumpToNextImage()) || !reader.read(&image))
            break;
        if (!size.isValid() || image.size() == size)
            m_icon.addPixmap(QPixmap::fromImage(image), mode, state);
    }
}

void ImageFileIconEngine::addPixmap(const QPixmap &pixmap, QIcon::Mode mode, QIcon::State state)
{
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
    return m_icon.pixmap(size, mode, state);
}

QSize ImageFileIconEngine::actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state)
{
    return m_icon.actualSize(size, mode, state);
}

QList<QSize> ImageFileIconEngine::availableSizes(QIcon::Mode mode, QIcon::State state) const
{
    return m_icon.availableSizes(mode, state);
}

QIconEngine *ImageFileIconEngine::clone() const
{
    return new ImageFileIconEngine(*this);
}

void ImageFileIconEngine::virtual_hook(int id, void *data)
{
    // QIcon asks whether the engine still needs the file it was made for.
    if (id == IsNullHook)
        *static_cast<bool *>(data) = m_icon.isNull();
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
