// SPDX-License-Identifier: MIT
// The application's style keeps the standard icons of the tool bars and docks: the same
// pictures as its base style gives, for each icon and writing direction its own.
#include "SharedIconStyle.h"

#include <QApplication>
#include <QStyleFactory>
#include <QStyleOption>
#include <QtTest>

#include <memory>

class TestSharedIconStyle : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void sameKind();
    void keptIcons_data();
    void keptIcons();
    void otherIconsAsTheBase();

private:
    std::unique_ptr<SharedIconStyle> m_style;
    std::unique_ptr<QStyle> m_base;
};

namespace {

QImage imageOf(const QIcon &icon, QSize size = QSize(16, 16), QIcon::Mode mode = QIcon::Normal)
{
    return icon.pixmap(size, mode).toImage().convertToFormat(QImage::Format_ARGB32);
}

QStyleOption optionFor(Qt::LayoutDirection direction)
{
    QStyleOption option;
    option.direction = direction;
    return option;
}

} // namespace

void TestSharedIconStyle::initTestCase()
{
    m_style = std::make_unique<SharedIconStyle>(QStringLiteral("Fusion"));
    m_base.reset(QStyleFactory::create(QStringLiteral("Fusion")));
    QVERIFY(m_base);
}

void TestSharedIconStyle::sameKind()
{
    // The docks make their own styles by this name.
    QCOMPARE(m_style->objectName(), m_base->objectName());
    QVERIFY(std::unique_ptr<QStyle>(QStyleFactory::create(m_style->objectName())));
}

void TestSharedIconStyle::keptIcons_data()
{
    QTest::addColumn<int>("pixmap");
    QTest::addColumn<int>("direction");
    const std::pair<const char *, QStyle::StandardPixmap> icons[] = {
        {"extension", QStyle::SP_ToolBarHorizontalExtensionButton},
        {"vertical extension", QStyle::SP_ToolBarVerticalExtensionButton},
        {"float", QStyle::SP_TitleBarNormalButton},
        {"close", QStyle::SP_TitleBarCloseButton},
        {"dock close", QStyle::SP_DockWidgetCloseButton},
    };
    for (const auto &[name, pixmap] : icons) {
        QTest::addRow("%s, left to right", name) << int(pixmap) << int(Qt::LeftToRight);
        QTest::addRow("%s, right to left", name) << int(pixmap) << int(Qt::RightToLeft);
    }
}

void TestSharedIconStyle::keptIcons()
{
    QFETCH(int, pixmap);
    QFETCH(int, direction);
    const auto which = QStyle::StandardPixmap(pixmap);
    const QStyleOption option = optionFor(Qt::LayoutDirection(direction));
    const QIcon first = m_style->standardIcon(which, &option);
    QVERIFY(!first.isNull());
    const QIcon base = m_base->standardIcon(which, &option);
    QCOMPARE(first.availableSizes(), base.availableSizes());
    // At each of its own sizes and between them, also as a disabled button draws it.
    QList<QSize> sizes = base.availableSizes();
    sizes << QSize(12, 12) << QSize(24, 24) << QSize(64, 64);
    for (const QSize &size : sizes) {
        for (const QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled})
            QCOMPARE(imageOf(first, size, mode), imageOf(base, size, mode));
    }
    // Kept: the same icon again, not a new one.
    QCOMPARE(m_style->standardIcon(which, &option).cacheKey(), first.cacheKey());
}

void TestSharedIconStyle::otherIconsAsTheBase()
{
    // The extension arrow points the other way from right to left: each direction has its own.
    const QStyleOption leftToRight = optionFor(Qt::LeftToRight);
    const QStyleOption rightToLeft = optionFor(Qt::RightToLeft);
    const auto extension = QStyle::SP_ToolBarHorizontalExtensionButton;
    QVERIFY(imageOf(m_style->standardIcon(extension, &leftToRight)) !=
            imageOf(m_style->standardIcon(extension, &rightToLeft)));
    // An icon it does not keep comes from the base style every time.
    const QIcon arrow = m_style->standardIcon(QStyle::SP_ArrowUp, &leftToRight);
    QCOMPARE(imageOf(arrow), imageOf(m_base->standardIcon(QStyle::SP_ArrowUp, &leftToRight)));
    QVERIFY(m_style->standardIcon(QStyle::SP_ArrowUp, &leftToRight).cacheKey() != arrow.cacheKey());
}

QTEST_MAIN(TestSharedIconStyle)
#include "TestSharedIconStyle.moc"
