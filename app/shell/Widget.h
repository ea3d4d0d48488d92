#pragma once

#include "TableColumn.h"

#include <QList>
#include <QMainWindow>
#include <QString>

class DataModel;
class DMMChart;
class DmmData;

namespace Ui {
class Widget;
}

// The main window: tool bars on top, the LCD and record docks on the left, the chart dock on
// the right.
class Widget : public QMainWindow
{
    Q_OBJECT
public:
    explicit Widget(QWidget *parent = nullptr);
    ~Widget() override;

private slots:
    void initObj();
    void initWidget();
    void initSelf();

private:
    // Shows one measurement on the LCD panel.
    void showOnLcd(const DmmData &data);

    Ui::Widget *ui;
    QString model;
    QString version;
    DMMChart *chart = nullptr;
    DataModel *dataModel = nullptr;
    QList<TableColumn> columns;

    friend class TestLcdPanel;
};
