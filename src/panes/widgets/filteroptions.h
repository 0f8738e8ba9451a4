#pragma once

#include "panes/itemfilter.h"

#include <QDialog>
#include <functional>
#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class UiPort;

/**
 * @brief The item filter dialog: type and state boxes, presets, reset and the hex mask.
 *
 * Works on the caller's DvItemFilter and DvInhibitItems: the hidden-entries box writes the
 * latter at once, OK writes the mask back. What OK does in the main window comes in as
 * callbacks.
 */
class FilterOptions : public QDialog
{
    Q_OBJECT
public:
    struct Hooks
    {
        std::function<void()> startStopWarnings;
        std::function<void()> updateLeftPane;
    };

    FilterOptions(qint32& itemFilter, bool& inhibitItems, bool administrator, UiPort& ui, Hooks hooks,
                  QWidget* parent = nullptr);
    ~FilterOptions() override;

    void LoadFilterSettings();
    const ItemFilterModel& model() const { return m_model; }

    QCheckBox* box(const QString& name) const;
    QCheckBox* FltHidden = nullptr;
    QPushButton* FltReset = nullptr;
    QLineEdit* FltValue = nullptr;
    QLabel* L_FltValue = nullptr;
    QPushButton* OkButton = nullptr;
    QPushButton* CancelButton = nullptr;

private:
    void FltChange(QCheckBox* source);
    void StdFltChange(quint32 mask);
    void resetClicked();
    void okClicked();

    qint32& m_itemFilter;
    ItemFilterModel m_model;
    UiPort& m_ui;
    Hooks m_hooks;
    bool m_ready = false;
    std::vector<std::pair<const FilterBox*, QCheckBox*>> m_boxes;
    std::vector<std::pair<const FilterPreset*, QCheckBox*>> m_presets;
};
