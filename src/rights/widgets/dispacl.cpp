/*
 * Shows an access list in a grid and saves it to a text file. The constructor builds the controls,
 * sorts the flat list and turns each group of entries into rows, with columns chosen by the kind
 * of file system. Later size changes go through m_layout, which calls back into SizeControl.
 * Saving works from the sorted list and the path box, not from the rows shown.
 */
#include "rights/widgets/dispacl.h"

#include "platform/fs/textstream.h"
#include "platform/ui/uiport.h"
#include "platform/ui/widgets/gridlines.h"
#include "platform/ui/widgets/twips.h"
#include "platform/ui/widgets/vblistview.h"

#include <QAction>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenuBar>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

DispACL::DispACL(UiPort& ui, QStringList& aclList, FileSystemKind kind, const QString& path, QWidget* parent)
    : QDialog(parent)
    , m_ui(ui)
    , m_list(aclList)
    , m_kind(kind)
{
    setObjectName(u"DispACL"_s);
    setWindowTitle(u"ACL"_s);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(Twips::toPx(60), Twips::toPx(180), Twips::toPx(60), Twips::toPx(75));
    layout->setSpacing(Twips::toPx(225));
    auto* bar = new QMenuBar(this);
    auto* file = bar->addMenu(u"&Datei"_s);
    file->setObjectName(u"MnFile"_s);
    MnSave = file->addAction(u"&Speichern"_s);
    MnSave->setObjectName(u"MnSave"_s);
    MnClose = file->addAction(u"Sch&ließen"_s);
    MnClose->setObjectName(u"MnClose"_s);
    layout->setMenuBar(bar);

    ACLPath = new QLineEdit(path, this);
    ACLPath->setObjectName(u"ACLPath"_s);
    ListACL = new VbListView(this);
    ListACL->setObjectName(u"ListACL"_s);
    ListACL->setMultiSelect(false);
    ListACL->setHideSelection(false);
    // A stretched last section would take up the space left over and override the width set for it
    // below.
    ListACL->header()->setStretchLastSection(false);
    ShowGridLines(ListACL);
    layout->addWidget(ACLPath);
    layout->addWidget(ListACL, 1);

    const QSize minimum = Twips::size(MinimumWidth, MinimumHeight);
    setMinimumSize(minimum);
    resize(minimum);
    // The dialog is not shown yet, so its layout is carried out by hand; otherwise
    // ListACL->width() would not yet be the width the columns are to share.
    layout->activate();

    VbListModel* model = ListACL->listModel();
    const double w = Twips::fromPx(ListACL->width());
    const auto row = [model](const QString& text, const QStringList& subItems) {
        VbListModel::Item item;
        item.text = text;
        item.subItems = subItems;
        model->addItem(item);
    };
    if (m_kind == FsNetWare) {
        setWindowTitle(u"Netware Zugriffsrechte"_s);
        model->addColumn(u"Trustee"_s);
        model->addColumn(u"Rechte"_s);
        // 100 twips are held back before the width is shared out: a list 5100 twips wide gives
        // columns of 3750 and 1250.
        ListACL->setColumnWidthTwips(1, float((w - 100) * 0.75));
        ListACL->setColumnWidthTwips(2, float((w - 100) * 0.25));
        SortACLList(m_list, 2);
        // Two entries make a row, trustee and rights. The bound i + 1 leaves out an unpaired last
        // entry, so five entries give two rows.
        for (qsizetype i = 0; i + 1 < m_list.size(); i += 2)
            row(m_list[i], {m_list[i + 1]});
    } else if (m_kind == FsWindows) {
        setWindowTitle(u"Win32 Verzeichnis-Berechtigungen"_s);
        model->addColumn(u"Benutzer"_s);
        model->addColumn(u"Typ"_s);
        model->addColumn(u"Berechtigung"_s);
        ListACL->setColumnWidthTwips(1, float((w - 100) * 0.4));
        ListACL->setColumnWidthTwips(2, float((w - 100) * 0.15));
        ListACL->setColumnWidthTwips(3, float((w - 100) * 0.45));
        SortACLList(m_list, 3);
        // Three entries make a group: account, type and right. With seven entries the loop runs
        // for i = 0 and 3 and stops at 6, where the group would reach past the end.
        for (qsizetype i = 0; i + 2 < m_list.size(); i += 3) {
            const QStringList lines = m_list[i + 2].split(u"\r\n"_s);
            row(m_list[i], {m_list[i + 1] == u"0" ? u"Zulassen"_s : u"Verweigern"_s, lines.value(0)});
            // Each further line of a right gets a row of its own with account and type left blank,
            // so "A\r\nB" fills two rows.
            for (qsizetype l = 1; l < lines.size(); ++l)
                row({}, {QString(), lines[l]});
        }
        // A right is read whole: a column too narrow for its longest line grows, and so does the window.
        const int share = ListACL->columnWidth(2);
        ListACL->resizeColumnToContents(2);
        // The pixel functions count columns from 0 and the twip functions from 1, so 2 is the
        // third column here. A fitted width below its share is set back. A wider one is kept and
        // the window takes the difference: from 300 to 380 pixels, it grows by 80 and the other
        // columns keep their widths.
        if (ListACL->columnWidth(2) < share)
            ListACL->setColumnWidth(2, share);
        else
            resize(width() + ListACL->columnWidth(2) - share, height());
    }
    // Comes after the columns are set and the window may have grown, so that the layout starts
    // from the final size.
    m_layout.start(*this);

    connect(MnSave, &QAction::triggered, this, &DispACL::SaveItemContent);
    connect(MnClose, &QAction::triggered, this, &QDialog::close);
}

void DispACL::SizeControl(qint16 width, qint16 height)
{
    // dW is the change in width in twips. A kind that is neither FsNetWare nor FsWindows gets no
    // columns in the constructor, hence the test before the first column is widened.
    const qint16 dW = m_layout.advance(width, height);
    // The list and the path box follow through the layout; the first column grows with them.
    if (ListACL->listModel()->columnTotal() >= 1)
        ListACL->setColumnWidthTwips(1, float(ListACL->columnWidthTwips(1) + dW));
}

void DispACL::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    m_layout.resized(*this, [this](qint16 w, qint16 h) { SizeControl(w, h); });
}

bool DispACL::SaveItemContent()
{
    const auto chosen =
        m_ui.saveFileName(u"ACL speichern"_s, u"Textdatei (*.txt)|*.txt|Alle Dateien (*.*)|*.*"_s, TextFileFolder);
    if (!chosen || chosen->isEmpty())
        return false;
    const QString path = *chosen;
    if (QFileInfo::exists(path)) {
        // The second button, No, is the preset one, so pressing Enter at once keeps the existing
        // file.
        const int answer = m_ui.msgBox(u"Die Datei "_s + path + u" ist bereits vorhanden. Überschreiben ?"_s,
                                       VbMsg::YesNo | VbMsg::Question | VbMsg::DefaultButton2, u"Speichern"_s);
        if (answer != VbMsg::Yes)
            return false;
    }
    // The true allows an existing file to be overwritten, which the question above has settled by
    // now.
    auto stream = TextStream::CreateTextFile(path, true);
    if (!stream) {
        m_ui.msgBox(u"Fehler beim Schreiben von "_s + path + u"."_s, VbMsg::Critical, u"Fehler"_s);
        return false;
    }
    // Errors while writing lines are not reported; the heading names what was read.
    for (const QString& line : ACLSaveLines(m_list, m_kind, ACLPath->text()))
        (void)stream->WriteLine(line);
    (void)stream->Close();
    return true;
}
