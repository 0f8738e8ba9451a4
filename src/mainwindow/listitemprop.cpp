/*
 * Shows the raw identifiers of one list item in a modal dialog of twelve read-only boxes. showInfo
 * splits the pane's flat list into fields and derives the entry type, show picks the matching
 * tooltips and runs the dialog, and the constructor builds the rows. Busy state is set on
 * construction and released once, by done or by the destructor.
 */
#include "mainwindow/listitemprop.h"

#include "commands/itemproptips.h"
#include "common/appcontext.h"
#include "common/busystate.h"
#include "common/widgets/tooltips.h"
#include "mainwindow/frmmain.h"
#include "platform/ui/widgets/twips.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

// Row tops in twips, 360 apart except for the 600 before the fourth row. Boxes are 285 high, so
// the last one ends at 4725, above the button at 4920.
constexpr int kTops[12] = {240, 600, 960, 1560, 1920, 2280, 2640, 3000, 3360, 3720, 4080, 4440};

QString labelOf(int n)
{
    // Rows 4 to 11 are labelled by slot offset: row 4 reads I+0 and row 11 reads I+7.
    static const QStringList fixed{u"Tag :"_s, u"Key :"_s, u"ListIndex :"_s, u"ArrayIndex :"_s};
    return n < 4 ? fixed[n] : u"I+%1 :"_s.arg(n - 4);
}

const char* const kNames[12] = {"ITag", "IKey", "IIndex", "AIndex", "AP0", "AP1",
                                "AP2",  "AP3",  "AP4",    "AP5",    "AP6", "AP7"};

} // namespace

ListItemProp::ListItemProp(const Fields& f, const QStringList& tips, const Settings& settings, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(u"ListItemProp"_s);
    setWindowTitle(u"ListItem Properties"_s);
    setModal(true);
    setFixedSize(Twips::toPx(7335), Twips::toPx(5385));
    const QStringList values = QStringList{f.tag, f.key, f.index, f.arrayIndex} + f.slots;
    for (int n = 0; n < 12; ++n) {
        auto* label = new QLabel(labelOf(n), this);
        label->setGeometry(Twips::toPx(120), Twips::toPx(kTops[n]), Twips::toPx(1000), Twips::toPx(285));
        // An item with fewer than eight slots leaves the remaining boxes empty.
        auto* box = new QLineEdit(n < values.size() ? values[n] : QString(), this);
        box->setObjectName(QString::fromLatin1(kNames[n]));
        box->setReadOnly(true);
        box->setGeometry(Twips::toPx(1200), Twips::toPx(kTops[n]), Twips::toPx(6015), Twips::toPx(285));
        m_fields[size_t(n)] = box;
    }
    auto* ok = new QPushButton(u"Ok"_s, this);
    ok->setObjectName(u"OKButton"_s);
    ok->setGeometry(Twips::toPx(6000), Twips::toPx(4920), Twips::toPx(1215), Twips::toPx(375));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    // The load: the main window rests while this one is open.
    SetBusy(2);
    if (!tips.isEmpty()) {
        InitToolTips(this, m_tips, settings);
        for (int n = 0; n < 12 && n < tips.size(); ++n)
            m_tips->AddControl(m_fields[size_t(n)], tips[n]);
    }
}

ListItemProp::~ListItemProp()
{
    // Covers a dialog destroyed without passing through done; the flag keeps the release from
    // running twice.
    if (!m_unloaded) {
        m_unloaded = true;
        InitToolTips(this, m_tips, false);
        SetReady(true);
    }
}

void ListItemProp::done(int result)
{
    if (!m_unloaded) {
        m_unloaded = true;
        InitToolTips(this, m_tips, false);
        SetReady(true);
    }
    QDialog::done(result);
}

bool ListItemProp::event(QEvent* e)
{
    if (e->type() == QEvent::WindowDeactivate) {
        // Unload only when the newly active window is neither this one nor one it owns.
        QTimer::singleShot(0, this, [this] {
            for (QWidget* w = QApplication::activeWindow(); w; w = w->parentWidget())
                if (w == this)
                    return;
            // Closing the dialog deactivates it as well; by then it is hidden and must not be
            // rejected again.
            if (isVisible())
                reject();
        });
    }
    return QDialog::event(e);
}

void ListItemProp::showInfo(FrmMain& window, const Settings& settings, int view, const QStringList& info)
{
    // tag, key, list position, table position, then the entry slots
    if (info.size() < 4)
        return;
    Fields f{info[0], info[1], info[2], info[3], info.mid(4)};
    const QString code = view == 2 ? f.tag : f.key;
    static const QRegularExpression encoded(u"^T(\\d)"_s);
    const QRegularExpressionMatch m = encoded.match(code);
    // The type is the digit in second place: a code starting with T4 gives 4, and a non-digit
    // there gives 0.
    const int entryType = m.hasMatch() ? m.captured(1).toInt() : code.mid(1, 1).toInt();
    show(window, settings, view, entryType, std::move(f));
}

void ListItemProp::show(FrmMain& window, const Settings& st, int view, int entryType, Fields f)
{
    // Four identifiers plus eight slots fill the twelve boxes, so further slots are cut.
    while (f.slots.size() > 8)
        f.slots.removeLast();
    const int routing = view == 0 ? st.LMOXViewModeRouting : view == 1 ? st.RMOXViewModeRouting : 0;
    const ItemPropTips::Set set = ItemPropTips::Choose(st.ViewMode, window.GetActiveView(), routing, entryType);
    ListItemProp dialog(f, ItemPropTips::Texts(set), st, &window);
    dialog.exec();
}
