/*
 * Builds two modal windows and the pictures they show, which are painted at run time. The about
 * box marks the application busy when it is constructed and ready again when it closes or is
 * destroyed. A click on its picture reaches it through an event filter, hides it and runs the
 * quotation window in a nested event loop. However that second window ends, its done() also
 * rejects the hidden box, so one close finishes both.
 */
#include "startup/widgets/info.h"

#include "common/busystate.h"
#include "common/pathtext.h"
#include "platform/core/appinfo.h"
#include "platform/core/pump.h"

#include <QApplication>
#include <QEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// The program's mark: a blue tile with the letters, drawn rather than shipped.
QPixmap markPixmap(int size)
{
    QPixmap pixmap(size, size);
    // A new pixmap has undefined content, so without this fill the corners outside the rounded
    // tile could show garbage.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(0, 0, size, size);
    gradient.setColorAt(0, QColor(40, 90, 170));
    gradient.setColorAt(1, QColor(15, 40, 100));
    p.setBrush(gradient);
    p.setPen(Qt::NoPen);
    // For size 72 the tile covers 2 to 70 in both directions with a corner radius of 12, and the
    // letters are 24 pixels high.
    p.drawRoundedRect(QRectF(2, 2, size - 4, size - 4), size / 6.0, size / 6.0);
    QFont font = p.font();
    font.setBold(true);
    font.setPixelSize(size / 3);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRect(0, 0, size, size), Qt::AlignCenter, u"MOX"_s);
    return pixmap;
}

// A small winter scene for the quotation window.
QPixmap tundraPixmap(int width, int height)
{
    QPixmap pixmap(width, height);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, height);
    sky.setColorAt(0, QColor(120, 160, 210));
    sky.setColorAt(1, QColor(220, 230, 245));
    p.fillRect(pixmap.rect(), sky);
    QPainterPath hills;
    // y grows downwards: at 320 x 110 the ridge starts at y 77 on the left and ends at y 66 on the
    // right, and the path is then closed along the bottom edge.
    hills.moveTo(0, height * 0.7);
    hills.cubicTo(width * 0.3, height * 0.5, width * 0.6, height * 0.85, width, height * 0.6);
    hills.lineTo(width, height);
    hills.lineTo(0, height);
    hills.closeSubpath();
    p.fillPath(hills, QColor(250, 250, 252));
    p.setBrush(QColor(255, 240, 180));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(width * 0.78, height * 0.25), height * 0.1, height * 0.1);
    return pixmap;
}

} // namespace

QString Info::nameText()
{
    return AppInfo::product() + u' ' + QString::number(AppInfo::versionMajor()) + u'.'
           + QString::number(AppInfo::versionMinor());
}

QString Info::versionText()
{
    // The revision is padded with zeros to three digits, so 5 gives "005"; a longer number keeps
    // all its digits.
    return u"Build: "_s + QString::number(AppInfo::versionMajor()) + u'.' + QString::number(AppInfo::versionMinor())
           + u'.' + u"%1"_s.arg(AppInfo::versionRevision(), 3, 10, QChar(u'0'));
}

Info::Info(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(u"Info"_s);
    setWindowTitle(u"Über"_s);
    // Paired with the SetReady call in unload(), which both done() and the destructor reach.
    SetBusy(2);
    setWindowTitle(u"Info zu "_s + AppInfo::title());

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 12);
    layout->setSpacing(16);
    Tolm = new QLabel(this);
    Tolm->setObjectName(u"Tolm"_s);
    Tolm->setPixmap(markPixmap(72));
    Tolm->setCursor(Qt::PointingHandCursor);
    // QLabel has no clicked signal, so the box watches the label's events itself.
    Tolm->installEventFilter(this);
    layout->addWidget(Tolm, 0, Qt::AlignTop);

    auto* text = new QVBoxLayout;
    text->setSpacing(4);
    L_Name = new QLabel(nameText(), this);
    L_Name->setObjectName(u"L_Name"_s);
    QFont big = L_Name->font();
    big.setPointSizeF(big.pointSizeF() * 1.5);
    big.setBold(true);
    L_Name->setFont(big);
    L_Version = new QLabel(versionText(), this);
    L_Version->setObjectName(u"L_Version"_s);
    L_Date = new QLabel(u"Date"_s, this);
    L_Date->setObjectName(u"L_Date"_s);
    const QFileInfo program(AppInfo::executablePath());
    // Shows the executable's last modification time; if the file is not found, the label keeps the
    // text "Date".
    if (program.exists())
        L_Date->setText(u"Created: "_s + FormatDateText(program.lastModified()));
    auto* purpose = new QLabel(u"Verwaltung der Nachrichtenarchive eines Dorvan-Servers"_s, this);
    purpose->setObjectName(u"L_Purpose"_s);
    auto* copyright = new QLabel(u"© "_s + AppInfo::copyright(), this);
    copyright->setObjectName(u"L_Copyright"_s);
    auto* web = new QLabel(AppInfo::webAddress(), this);
    web->setObjectName(u"L_Web"_s);
    web->setTextInteractionFlags(Qt::TextSelectableByMouse);
    for (QLabel* l : {L_Name, L_Version, L_Date, purpose, copyright, web})
        text->addWidget(l);
    text->addSpacing(8);
    OkButton = new QPushButton(u"OK"_s, this);
    OkButton->setObjectName(u"OkButton"_s);
    OkButton->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OkButton);
    text->addLayout(buttons);
    layout->addLayout(text);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(OkButton, &QPushButton::clicked, this, &QDialog::accept);
}

Info::~Info() { unload(); }

bool Info::eventFilter(QObject* watched, QEvent* event)
{
    // A release of any mouse button counts, and returning true keeps the event from the label.
    if (watched == Tolm && event->type() == QEvent::MouseButtonRelease) {
        tolmClicked();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void Info::tolmClicked()
{
    hide();
    // Parented to this box's own parent because the box itself is hidden by now. exec() blocks
    // until the quotation closes, and by then Tundra::done() has already rejected this box.
    Tundra tundra(this, parentWidget());
    tundra.exec();
    Pump::letEventsRun();
}

void Info::unload()
{
    // done() and the later destructor both come here; the flag lets SetReady run only once per
    // box. The destructor's call covers a box destroyed without being closed.
    if (m_unloaded)
        return;
    m_unloaded = true;
    SetReady(true);
}

void Info::done(int result)
{
    unload();
    QDialog::done(result);
}

Tundra::Tundra(Info* info, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint)
    , m_info(info)
{
    setObjectName(u"Tundra"_s);
    setWindowTitle(u"Tundra"_s);
    auto* layout = new QVBoxLayout(this);
    Image1 = new QLabel(this);
    Image1->setObjectName(u"Image1"_s);
    Image1->setPixmap(tundraPixmap(320, 110));
    layout->addWidget(Image1);
    QuoteText = new QPlainTextEdit(this);
    QuoteText->setObjectName(u"QuoteText"_s);
    QuoteText->setReadOnly(true);
    // Leaves the keyboard focus to the button.
    QuoteText->setFocusPolicy(Qt::NoFocus);
    QuoteText->setFrameShape(QFrame::NoFrame);
    QuoteText->viewport()->setAutoFillBackground(false);
    QuoteText->setPlainText(u"\r\nWillst du dich am Ganzen erquicken,\r\nSo musst du das Ganze im Kleinsten erblicken."
                            u"\r\n— Johann Wolfgang von Goethe"_s);
    // The text has four lines, counting the empty first one, so five leave one spare. With a line
    // spacing of 16 the height is 88 pixels.
    QuoteText->setFixedHeight(QuoteText->fontMetrics().lineSpacing() * 5 + 8);
    layout->addWidget(QuoteText);
    Focus = new QPushButton(u"OK"_s, this);
    Focus->setObjectName(u"Focus"_s);
    layout->addWidget(Focus, 0, Qt::AlignRight);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    CloseTimer = new QTimer(this);
    CloseTimer->setObjectName(u"CloseTimer"_s);
    CloseTimer->setSingleShot(true);
    CloseTimer->setInterval(15000);
    connect(CloseTimer, &QTimer::timeout, this, [this] {
        CloseTimer->stop();
        reject();
    });
    // Button, timeout and loss of focus all use reject(), so they share the single path through
    // done().
    connect(Focus, &QPushButton::clicked, this, &QDialog::reject);
    // The 15 seconds count from construction, not from the moment the window appears.
    CloseTimer->start();
    Focus->setFocus();
    Pump::letEventsRun();
}

bool Tundra::event(QEvent* event)
{
    // Hiding the window can deactivate it too, so visibility is tested here and again in the
    // delayed call, when it may already be closed. Passing this as context drops the call if the
    // window is destroyed first.
    if (event->type() == QEvent::WindowDeactivate && isVisible()) {
        // Checked once the new window is active: only losing the focus to another window closes it.
        QTimer::singleShot(0, this, [this] {
            // Null when another program has become active, which closes the window as well.
            QWidget* active = QApplication::activeWindow();
            if (isVisible() && active != this && !(active && isAncestorOf(active)))
                reject();
        });
    }
    return QDialog::event(event);
}

void Tundra::done(int result)
{
    CloseTimer->stop();
    QDialog::done(result);
    // m_info is a QPointer and turns null if the box is destroyed first. Otherwise reject() leads
    // to Info::done(), which ends the busy state.
    if (m_info)
        m_info->reject();
}
