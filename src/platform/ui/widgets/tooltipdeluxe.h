#pragma once

#include <QColor>
#include <QFont>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QTimer>

class QWidget;

/**
 * @brief One window's tool tips: a text shown when the pointer rests on a control, after a
 * delay, for a while, at most so wide, in a colour.
 *
 * Inert until Create. The tips are drawn by QToolTip; the balloon choice is kept but tips
 * stay rectangles, and the title is kept but not drawn.
 */
class clsToolTipDeluxe : public QObject
{
    Q_OBJECT
public:
    clsToolTipDeluxe();
    ~clsToolTipDeluxe() override;

    void setToolTipAsBalloon(bool enableBalloon) { m_balloonStyle = enableBalloon ? 64 : 0; }
    bool ToolTipAsBalloon() const { return m_balloonStyle == 64; }
    void setMaxWidth(int maxWidth) { m_maxTipWidth = maxWidth; }
    int MaxWidth() const { return m_maxTipWidth; }
    /** Milliseconds, clamped to 0 … 32767. */
    void setVisibleTime(int ms);
    int VisibleTime() const { return m_visibleTime; }
    void setDelayTime(int ms);
    int DelayTime() const { return m_delayTime; }
    /** Colours as 0x00BBGGRR. */
    void setToolTipTextColor(quint32 color);
    QColor ToolTipTextColor() const { return m_textColor; }
    void setToolTipBackColor(quint32 color);
    void setFont(const QFont& font)
    {
        m_font = font;
        m_hasFont = true;
    }

    /** Creates the tip window for the parent; a balloon only when balloonTip and ToolTipAsBalloon say so. */
    void Create(QWidget* parent, bool alwaysTip, bool balloonTip);
    void Destroy();
    bool isCreated() const { return m_created; }
    /** True when the tips of the created window are balloons (shown as rectangles here). */
    bool isBalloon() const { return m_balloon; }

    /** A tip for one control; a null control gets none. */
    void AddControl(QWidget* control, const QString& caption, bool centerToolTip = false);
    void SetToolTipTitle(const QString& title, int titleIcon)
    {
        m_title = title;
        m_titleIcon = titleIcon;
    }

    /** The tip text of a control, empty when it has none. */
    QString tipText(const QWidget* control) const;
    int toolCount() const { return int(m_tools.size()); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showTip();
    QString richText(const QString& caption) const;

    struct Tool
    {
        QString caption;
        bool center = false;
    };

    int m_balloonStyle = 64;
    int m_maxTipWidth = 300;
    int m_visibleTime = 10000;
    int m_delayTime = 200;
    QColor m_textColor = Qt::black;
    QColor m_backColor;
    QFont m_font;
    bool m_hasFont = false;
    bool m_created = false;
    bool m_balloon = false;
    QString m_title;
    int m_titleIcon = 0;
    QPointer<QWidget> m_parent;
    QHash<QObject*, Tool> m_tools;
    QPointer<QWidget> m_pending;
    QTimer m_delay;
};
