#pragma once

#include <QIconEngine>
#include <QIconEnginePlugin>
#include <QImage>
#include <QString>

// The program's pictures are read by the format their file name gives. Qt's readers otherwise
// ask every installed image plug-in whether it knows the first picture, which loads all of
// them and their libraries at start-up (a tenth of the time to the first painted window).
QImage readImageFile(const QString &fileName);

// QIcon's engine for .png and .ico files: reads them as readImageFile does and leaves the rest,
// sizes, modes and states, to the pixmap engine of a QIcon made of pixmaps.
class ImageFileIconEngine : public QIconEngine
{
public:
    void addFile(const QString &fileName, const QSize &size, QIcon::Mode mode,
                 QIcon::State state) override;
    void addPixmap(const QPixmap &pixmap, QIcon::Mode mode, QIcon::State state) override;
    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override;
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override;
    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override;
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) const override;
    QString key() const override { return QStringLiteral("ImageFileIconEngine"); }
    QIconEngine *clone() const override;
    void virtual_hook(int id, void *data) override;

private:
    QIcon m_icon;
};

class ImageFileIconEnginePlugin : public QIconEnginePlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QIconEngineFactoryInterface_iid FILE "ImageFileIconEngine.json")
public:
    QIconEngine *create(const QString &fileName) override;
};
