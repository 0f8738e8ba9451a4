#pragma once

#include <QDialog>
#include <QStringList>
#include <memory>

class FrmMain;
class QLineEdit;
struct Settings;
class clsToolTipDeluxe;

/**
 * @brief "ListItem Properties": the identifiers and raw entry slots of the selected list item.
 *
 * Modal; its load marks the main window busy and its unload ready again. It unloads itself
 * when another window of the program becomes active (its own boxes do not count).
 */
class ListItemProp : public QDialog
{
    Q_OBJECT
public:
    /** The item's fields, as the pane code fills them; AP holds up to eight entry slots. */
    struct Fields
    {
        QString tag, key, index, arrayIndex;
        QStringList slots;
    };

    ListItemProp(const Fields& fields, const QStringList& tips, const Settings& settings, QWidget* parent = nullptr);
    ~ListItemProp() override;

    /** Shows the pane's own values: tag, key, list position, table position, then the entry slots. */
    static void showInfo(FrmMain& window, const Settings& settings, int view, const QStringList& info);

    QLineEdit* field(int n) const { return m_fields[size_t(n)]; }
    clsToolTipDeluxe* toolTips() const { return m_tips.get(); }

protected:
    static void show(FrmMain& window, const Settings& settings, int view, int entryType, Fields fields);
    bool event(QEvent* event) override;
    void done(int result) override;

private:
    std::array<QLineEdit*, 12> m_fields{};
    std::unique_ptr<clsToolTipDeluxe> m_tips;
    bool m_unloaded = false;
};
