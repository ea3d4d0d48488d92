// SPDX-License-Identifier: MIT
#pragma once

#include <QDialog>
#include <QString>

class QCheckBox;
class QComboBox;
class QPushButton;
class QSpinBox;

// The Options dialog: presents the four sampling settings, the meter model, the user-interface
// language, whether time stamps show their milliseconds and whether exported files carry the
// analysis columns.
// The caller fills the public widgets before exec() and reads them back after Accepted.
class OptionDialog : public QDialog
{
    Q_OBJECT
public:
    explicit OptionDialog(bool fixedLanguage, QWidget *parent = nullptr);

    // Preselects a language without the restart notice: 0 is English, 1 the second language.
    void setLanguageIndex(int index);
    int languageIndex() const;

    // Preselects Automatic, or the offered model with the same mode table; model() gives the
    // name back unchanged unless the user chose another entry.
    void setModel(const QString &model);
    QString model() const;

private:
    bool fixedLanguage;
    int initialLanguageIndex = 0;
    // What languageIndex() returns: the index the combo box shows now.
    int currentLanguageIndex = 0;
    QString initialModel;
    int initialModelIndex = 0;

public:
    QSpinBox *sbSamplePoints;
    QSpinBox *sbSampleRate;
    QCheckBox *cbSkipRepeat;
    QCheckBox *cbInfinite;
    QCheckBox *cbMilliseconds;
    // The export's ISO Time, Base Value, Base Unit and Flags after the six columns.
    QCheckBox *cbAnalysisColumns;
    // Open the same bridge again when it is plugged back after an unplug.
    QCheckBox *cbReconnect;

private:
    QPushButton *btnOk;
    QPushButton *btnCancel;
    QComboBox *cbbLanguage;
    QComboBox *cbbModel;

public slots:
    void slotBtnClicked();
    void on_infinite_toggled(bool checked);

private slots:
    void on_cbbLanguage_currentIndexChanged(int index);
};
