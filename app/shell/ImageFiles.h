#pragma once

#include <QIconEngine>
#include <QIconEnginePlugin>
#include <QImage>
#include <QString>
#include <QVector>

// The program's pictures are read by the format their file name gives. Qt's readers otherwise
// ask every installed image plug-in whether it knows the first picture, which loads all of
// them and their libraries at start-up (a tenth of the time to the first painted window).
// The pictures of a resource are read once: a registered resource does not change.
QImage readImageFile(const QString &fileName);

// The program's own pictures are PNG files whose pixels the build stores without compression.
// Read straight from their bytes they need no inflate and no image plug-in, whose lookup at the
// first picture costs more than all the pictures at start-up. A null image for a file of any
// other kind or whose data check fails: those go to Qt's readers. Chunk checksums are not
// looked at; only the program's resources come here.
QImage readStoredPng(const QByteArray &file);

// QIcon's engine for .png and .ico files: reads them as readImageFile does and leaves the rest,
// sizes, modes and states, to the pixmap engine of a QIcon made of pixmaps. A resource is read
// when the icon is first used, not when it is added: a form makes many icons it does not show
// at once, and styles make new icons of the same files at every layout. Until then the icon
// counts as null only if none of its resources is there.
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
    struct PendingFile
    {
        QString fileName;
        QSize size;
        QIcon::Mode mode;
        QIcon::State state;
    };

    // The icon with every file added so far read into it.
    const QIcon &icon() const;
    void addImages(const PendingFile &file) const;
    bool hasPendingFile() const;

    mutable QVector<PendingFile> m_pending;
    // Whether a file added and not read yet is there, looked for once.
    mutable bool m_pendingLookedFor = false;
    mutable bool m_pendingFound = false;
    mutable QIcon m_icon;
};

class ImageFileIconEnginePlugin : public QIconEnginePlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QIconEngineFactoryInterface_iid FILE "ImageFileIconEngine.json")
public:
    QIconEngine *create(const QString &fileName) override;
};
