/*
 * Shows a running operation's progress in a fixed-size dialog laid out in twips. The setters push
 * text and numbers into child widgets; bar numbers pass through m_bar first, which decides whether
 * the widget is touched. The button, Esc and the close box all end in a click on CancelButton,
 * which calls ProgressCancelClicked and leaves the window open. Only unload() sets m_unloading,
 * and only then does a close go through. m_op.ProgressShown tells the rest of the program whether
 * the window exists.
 */
#include "common/widgets/progressbox.h"

#include "common/appcontext.h"
#include "common/progress.h"
#include "platform/ui/widgets/shownstart.h"
#include "platform/ui/widgets/twips.h"

#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

namespace {

// Position and size are in twips, as Twips::rect takes them; align also decides which edge place()
// holds still.
struct LabelDesign
{
    const char* name;
    int left, top, width, height;
    Qt::Alignment align;
    const char* text;
};

QLineEdit* lineField(QWidget* parent, const char* name, const QRect& at)
{
    auto* field = new QLineEdit(parent);
    field->setObjectName(QString::fromLatin1(name));
    field->setReadOnly(true);
    field->setFrame(false);
    field->setFocusPolicy(Qt::NoFocus);
    field->setStyleSheet(QStringLiteral("QLineEdit { background: palette(button); }"));
    QRect r = at;
    // The design height is a minimum: a font that needs more makes the field taller, so its text
    // isn't clipped.
    r.setHeight(qMax(r.height(), field->sizeHint().height()));
    field->setGeometry(r);
    return field;
}

} // namespace

ProgressBox::ProgressBox(OpState& op)
    : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
    , m_op(op)
{
    setObjectName(QStringLiteral("ProgressBox"));
    setWindowTitle(QStringLiteral("Progress"));
    setModal(false);
    // The dialog deletes itself after an accepted close, so it must live on the heap and no
    // pointer to it may be used after unload().
    setAttribute(Qt::WA_DeleteOnClose);

    ProgStr = lineField(this, "ProgStr", Twips::rect(135, 45, 5055, 285));
    const LabelDesign designs[] = {
        {"L_PMin", 120, 360, 90, 195, Qt::AlignLeft, "0"},      {"L_PCur", 2520, 360, 135, 195, Qt::AlignHCenter, "%"},
        {"L_PMax", 4800, 360, 270, 195, Qt::AlignRight, "100"}, {"L_AMin", 120, 1080, 90, 195, Qt::AlignLeft, "0"},
        {"L_ACur", 2520, 1080, 90, 195, Qt::AlignHCenter, "0"}, {"L_AMax", 4680, 1080, 375, 255, Qt::AlignRight, "100"},
    };
    // Same order as designs: entry i of one belongs to entry i of the other, and the loop's 6 must
    // match both.
    QLabel** slots[] = {&L_PMin, &L_PCur, &L_PMax, &L_AMin, &L_ACur, &L_AMax};
    for (int i = 0; i < 6; ++i) {
        const auto& s = designs[i];
        auto* l = new QLabel(QString::fromLatin1(s.text), this);
        l->setObjectName(QString::fromLatin1(s.name));
        l->setAlignment(s.align | Qt::AlignVCenter);
        l->setGeometry(Twips::rect(s.left, s.top, s.width, s.height));
        // The design centre (centred), right edge (right-aligned) or left edge stays where the form put it,
        // taken from the design rectangle each time: re-centring on the last one drifts by rounding.
        l->setProperty("anchor", int(s.align));
        // Must be stored before place() runs, while the geometry is still the design rectangle.
        l->setProperty("design", l->geometry());
        *slots[i] = l;
        place(l);
    }
    ProgBar = new QProgressBar(this);
    ProgBar->setObjectName(QStringLiteral("ProgBar"));
    ProgBar->setTextVisible(false);
    ProgBar->setGeometry(Twips::rect(120, 600, 5055, 375));
    // Range before value, because QProgressBar ignores a value outside its current range.
    ProgBar->setRange(m_bar.minimum, m_bar.maximum);
    ProgBar->setValue(m_bar.value);
    ArcStr = lineField(this, "ArcStr", Twips::rect(120, 1320, 5055, 300));
    ProgTimer = new QLabel(this);
    ProgTimer->setObjectName(QStringLiteral("ProgTimer"));
    ProgTimer->setGeometry(Twips::rect(120, 1860, 1155, 255));
    CancelButton = new QPushButton(QStringLiteral("Abbrechen"), this);
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    CancelButton->setGeometry(Twips::rect(1920, 1800, 1335, 375));
    CancelButton->setDefault(true);
    connect(CancelButton, &QPushButton::clicked, this, [] { ProgressCancelClicked(); });
    setFixedSize(Twips::size(5250, 2280));
    m_op.ProgressShown = true;
}

ProgressBox::~ProgressBox() { m_op.ProgressShown = false; }

QLabel* ProgressBox::label(ProgressLabel which) const
{
    switch (which) {
    case ProgressLabel::PMin: return L_PMin;
    case ProgressLabel::PCur: return L_PCur;
    case ProgressLabel::PMax: return L_PMax;
    case ProgressLabel::AMin: return L_AMin;
    case ProgressLabel::ACur: return L_ACur;
    case ProgressLabel::AMax: return L_AMax;
    }
    // Reached only by a value without a case above. setLabel and setLabelVisible use the result
    // unchecked, so a new ProgressLabel needs its case here.
    return nullptr;
}

// Fits the label to its current text, so it has to run after each text change.
void ProgressBox::place(QLabel* l)
{
    const QRect design = l->property("design").toRect();
    // The archive total keeps its design width, but a count with more digits than that holds grows
    // it to the left rather than being cut.
    const int width = l == L_AMax ? qMax(design.width(), l->sizeHint().width()) : qMax(l->sizeHint().width(), 1);
    const int height = qMax(design.height(), l->sizeHint().height());
    const auto anchor = Qt::Alignment(l->property("anchor").toInt());
    int left = design.left();
    // Centred: design left 100, width 20 and a text 31 wide give 100 + (-11) / 2 = 95.
    // Right-aligned: QRect::right() is left + width - 1, so left 300, width 20 and a text 30 wide
    // give 319 + 1 - 30 = 290, and the edge stays at 320. Left-aligned labels keep design.left().
    if (anchor & Qt::AlignHCenter)
        left = design.left() + (design.width() - width) / 2;
    else if (anchor & Qt::AlignRight)
        left = design.right() + 1 - width;
    l->setGeometry(left, design.top(), width, height);
}

void ProgressBox::unload()
{
    // Set before close(), which calls closeEvent at once; without it the close would be ignored
    // and count as a cancel.
    m_unloading = true;
    close();
}

void ProgressBox::showWindow()
{
    show();
    raise();
    activateWindow();
}

void ProgressBox::setCaption(const QString& caption) { setWindowTitle(caption); }

void ProgressBox::setLine(bool archiveLine, const QString& text)
{
    // The field holds the result of ShownStart, so the comparison below needs that form and not
    // the raw text.
    const QString shown = ShownStart(text);
    QLineEdit* field = archiveLine ? ArcStr : ProgStr;
    if (field->text() != shown) {
        field->setText(shown);
        // setText leaves the cursor at the end, which would scroll a long text to its tail.
        field->setCursorPosition(0);
    }
}

void ProgressBox::setLabel(ProgressLabel which, const QString& text)
{
    QLabel* l = label(which);
    if (l->text() == text)
        return;
    l->setText(text);
    place(l);
}

void ProgressBox::setLabelVisible(ProgressLabel which, bool visible) { label(which)->setVisible(visible); }

void ProgressBox::setTimerVisible(bool visible) { ProgTimer->setVisible(visible); }

void ProgressBox::setTimerText(const QString& text)
{
    if (ProgTimer->text() != text)
        ProgTimer->setText(text);
}

void ProgressBox::setBarMinimum(int v)
{
    if (m_bar.setMinimum(v)) {
        ProgBar->setRange(m_bar.minimum, m_bar.maximum);
        ProgBar->setValue(m_bar.value);
    }
}

void ProgressBox::setBarMaximum(int v)
{
    if (m_bar.setMaximum(v)) {
        ProgBar->setRange(m_bar.minimum, m_bar.maximum);
        ProgBar->setValue(m_bar.value);
    }
}

void ProgressBox::setBarValue(int v)
{
    // m_bar takes v first in any case; the widget is written only when it shows something else.
    if (m_bar.setValue(v) && ProgBar->value() != v)
        ProgBar->setValue(v);
}

void ProgressBox::refresh()
{
    activateWindow();
    CancelButton->setFocus();
    // Paints immediately instead of queuing, so progress shows even while the operation keeps the
    // event loop waiting.
    repaint();
}

void ProgressBox::reject()
{
    // QDialog's own close also rejects: closing the window at the end of an operation is no cancel.
    if (m_unloading) {
        QDialog::reject();
        return;
    }
    // click() does nothing on a disabled button, so disabling CancelButton also mutes Esc and the
    // close box.
    CancelButton->click();
}

void ProgressBox::closeEvent(QCloseEvent* event)
{
    if (!m_unloading) {
        // The close box while the operation runs asks it to stop; the operation closes the window.
        event->ignore();
        CancelButton->click();
        return;
    }
    // Cleared here already, since deletion on close is deferred and the destructor runs later. The
    // destructor covers a dialog destroyed without a close.
    m_op.ProgressShown = false;
    QDialog::closeEvent(event);
}
