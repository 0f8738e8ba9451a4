/*
 * Shows a delayed tip for registered controls by filtering their events. Create has to come before
 * AddControl, which installs this object as the control's event filter and stores its caption.
 * Enter starts the delay timer, whose timeout runs showTip; Leave or a mouse press stops the timer
 * and hides the tip. Destroy takes the filters off again and is also run by Create and the
 * destructor.
 */
#include "platform/ui/widgets/tooltipdeluxe.h"

#include <QCursor>
#include <QEvent>
#include <QToolTip>
#include <QWidget>

#include <algorithm>

namespace {
// The low byte is red: 0x00FF8000 gives red 0, green 128 and blue 255.
QColor fromBgr(quint32 c) { return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)); }
} // namespace

clsToolTipDeluxe::clsToolTipDeluxe()
{
    m_delay.setSingleShot(true);
    connect(&m_delay, &QTimer::timeout, this, &clsToolTipDeluxe::showTip);
}

clsToolTipDeluxe::~clsToolTipDeluxe() { Destroy(); }

void clsToolTipDeluxe::setVisibleTime(int ms) { m_visibleTime = std::clamp(ms, 0, 32767); }

void clsToolTipDeluxe::setDelayTime(int ms) { m_delayTime = std::clamp(ms, 0, 32767); }

void clsToolTipDeluxe::setToolTipTextColor(quint32 color) { m_textColor = fromBgr(color); }

void clsToolTipDeluxe::setToolTipBackColor(quint32 color) { m_backColor = fromBgr(color); }

void clsToolTipDeluxe::Create(QWidget* parent, bool /*alwaysTip*/, bool balloonTip)
{
    Destroy();
    m_parent = parent;
    m_balloon = balloonTip && m_balloonStyle == 64;
    m_created = true;
}

void clsToolTipDeluxe::Destroy()
{
    if (!m_created)
        return;
    m_delay.stop();
    for (auto it = m_tools.keyBegin(); it != m_tools.keyEnd(); ++it)
        (*it)->removeEventFilter(this);
    m_tools.clear();
    m_pending = nullptr;
    m_created = false;
}

void clsToolTipDeluxe::AddControl(QWidget* control, const QString& caption, bool centerToolTip)
{
    if (!control || !m_created)
        return;
    if (!m_tools.contains(control)) {
        control->installEventFilter(this);
        // By the time destroyed arrives the widget part is gone, so the table is keyed by QObject
        // pointer and the entry is removed without touching the control.
        connect(control, &QObject::destroyed, this, [this](QObject* gone) { m_tools.remove(gone); });
    }
    m_tools.insert(control, {caption, centerToolTip});
}

QString clsToolTipDeluxe::tipText(const QWidget* control) const
{
    const auto it = m_tools.constFind(const_cast<QWidget*>(control));
    return it == m_tools.cend() ? QString() : it->caption;
}

QString clsToolTipDeluxe::richText(const QString& caption) const
{
    QString style = QStringLiteral("color:%1;").arg(m_textColor.name());
    if (m_hasFont)
        style += QStringLiteral("font-family:'%1';font-size:%2pt;").arg(m_font.family()).arg(m_font.pointSize());
    // Escaping comes before the line breaks, or the inserted tags would show as text; CR LF pairs
    // go before single LFs so that no CR is left over.
    QString text = caption.toHtmlEscaped();
    text.replace(QStringLiteral("\r\n"), QStringLiteral("<br>"));
    text.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    // Style and caption go in with one arg call, so a %2 or %3 typed in a caption is not taken for
    // a placeholder.
    return QStringLiteral("<table width=\"%1\"><tr><td style=\"%2\">%3</td></tr></table>")
        .arg(m_maxTipWidth)
        .arg(style, text);
}

bool clsToolTipDeluxe::eventFilter(QObject* watched, QEvent* event)
{
    const auto it = m_tools.constFind(watched);
    if (it == m_tools.cend())
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Enter:
        m_pending = qobject_cast<QWidget*>(watched);
        m_delay.start(m_delayTime);
        break;
    case QEvent::Leave:
    case QEvent::MouseButtonPress:
        m_delay.stop();
        m_pending = nullptr;
        QToolTip::hideText();
        break;
    case QEvent::ToolTip: return true; // our own timing, not Qt's
    default: break;
    }
    return QObject::eventFilter(watched, event);
}

void clsToolTipDeluxe::showTip()
{
    // A control destroyed during the delay has reset this QPointer to null.
    QWidget* control = m_pending;
    if (!control || !control->isVisible())
        return;
    const Tool tool = m_tools.value(control);
    if (tool.caption.isEmpty())
        return;
    // For a centred tip on an 80 by 24 control the point is (40, 24) in the control, the middle of
    // its lower edge.
    const QPoint at = tool.center ? control->mapToGlobal(QPoint(control->width() / 2, control->height()))
                                  : QCursor::pos() + QPoint(0, 16);
    QToolTip::showText(at, richText(tool.caption), control, QRect(), m_visibleTime);
}
