/*
 * Lists the properties of one entry in a two-column window and opens its text fields and original
 * mail in a modal text window. FillItemPropertyList is the way in: it closes the previous window,
 * reads the new content, marks the main window busy and then creates, fills and shows the window.
 * setContent keeps the rows, item, archive and record number that the menu commands use later.
 * Busy and ready must stay paired, so closeEvent and the destructor share m_unloaded, which lets
 * only the first of them report ready.
 */
#include "properties/widgets/itemprop.h"

#include "common/appcontext.h"
#include "common/busystate.h"
#include "common/widgets/disptext.h"
#include "dvhost/dvconstants.h"
#include "platform/fs/textstream.h"
#include "platform/ui/uiport.h"
#include "platform/ui/widgets/twips.h"
#include "platform/ui/widgets/vblistview.h"
#include "platform/ui/widgets/windowplacement.h"

#include <QAction>
#include <QCloseEvent>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>

using namespace Qt::StringLiterals;

namespace {

const QString kTextFilter = u"Textdatei (*.txt)|*.txt|Alle Dateien (*.*)|*.*"_s;
constexpr int kWidthTwips = 12090;
constexpr int kHeightTwips = 8760;

// One entry of the "Spezial" menu tied to the field it shows. The action is a pointer to member,
// so one constant table serves both the building of the menu and the later enabling in any window.
struct ContentField
{
    QAction* ItemProp::*action;
    const char16_t* caption;
    const char16_t* title;
    quint32 field;
};
// In the order the load tests them; the SMTP window's title has a blank where its menu has a hyphen.
constexpr ContentField kContentFields[] = {
    {&ItemProp::MnSMTPHeader, u"&SMTP-Header", u"SMTP Header", DvFld::FldSmtpHeader},
    {&ItemProp::MnContent, u"&Plaintext-Inhalt", u"Plaintext-Inhalt", DvFld::FldTextContent},
    {&ItemProp::MnHTML, u"&HTML-Inhalt", u"HTML-Inhalt", DvFld::FldHtmlContent},
    {&ItemProp::MnHTMLDispCont, u"H&TML angezeigter Inhalt", u"HTML angezeigter Inhalt", DvFld::FldHtmlDisplayContent},
    {&ItemProp::MnRTF, u"&RTF-Inhalt", u"RTF-Inhalt", DvFld::FldRtfContent},
    {&ItemProp::MnComment, u"&Kommentar", u"Kommentar", DvFld::FldComment},
};

QAction* namedAction(QMenu* menu, const QString& caption, const QString& name)
{
    QAction* a = menu->addAction(caption);
    a->setObjectName(name);
    return a;
}

} // namespace

ItemProp::ItemProp(AppContext& ctx, UiPort& ui, QWidget* parent)
    : QMainWindow(parent, Qt::Window)
    , m_ctx(ctx)
    , m_ui(ui)
{
    setObjectName(u"ItemProp"_s);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(u"Eigenschaften"_s);

    MnFile = menuBar()->addMenu(u"&Datei"_s);
    MnFile->setObjectName(u"MnFile"_s);
    MnSave = namedAction(MnFile, u"&Speichern"_s, u"MnSave"_s);
    MnClose = namedAction(MnFile, u"&Beenden"_s, u"MnClose"_s);
    MnSpecial = menuBar()->addMenu(u"&Spezial"_s);
    MnSpecial->setObjectName(u"MnSpecial"_s);
    for (const ContentField& f : kContentFields) {
        // The original-mail command has no field of its own, so it is slipped in just before the
        // plain-text entry, which makes it the second item of the menu.
        if (f.field == DvFld::FldTextContent)
            MnOrgMessage = namedAction(MnSpecial, u"&Original Mail (MIME-Format)"_s, u"MnOrgMessage"_s);
        QAction* a = MnSpecial->addAction(QString::fromUtf16(f.caption));
        this->*f.action = a;
        // The table entry is captured by value, so the handler does not depend on the loop
        // variable.
        connect(a, &QAction::triggered, this, [this, f] { showField(QString::fromUtf16(f.title), f.field); });
    }
    // The names can only be set after the loop, because the loop is what fills these action
    // pointers.
    MnSMTPHeader->setObjectName(u"MnSMTPHeader"_s);
    MnContent->setObjectName(u"MnContent"_s);
    MnHTML->setObjectName(u"MnHTML"_s);
    MnHTMLDispCont->setObjectName(u"MnHTMLDispCont"_s);
    MnRTF->setObjectName(u"MnRTF"_s);
    MnComment->setObjectName(u"MnComment"_s);
    // The menu stays hidden until setContent receives an item; without one its commands would have
    // nothing to read.
    MnSpecial->menuAction()->setVisible(false);

    ItemPropView = new VbListView(this);
    ItemPropView->setObjectName(u"ItemPropView"_s);
    ItemPropView->setMultiSelect(false);
    ItemPropView->setHideSelection(false);
    ItemPropView->listModel()->addColumn(u"Eigenschaft"_s);
    ItemPropView->listModel()->addColumn(u"Wert"_s);
    ItemPropView->header()->setStretchLastSection(true);
    setCentralWidget(ItemPropView);

    const QSize size = Twips::size(kWidthTwips, kHeightTwips);
    resize(size);
    setMinimumSize(size);
    if (parent)
        CentreOverOwner(*this, *parent);

    connect(MnSave, &QAction::triggered, this, &ItemProp::SavePropertiesToFile);
    connect(MnClose, &QAction::triggered, this, &QWidget::close);
    connect(MnOrgMessage, &QAction::triggered, this, &ItemProp::ShowOriginalMime);
}

// Covers a window that is destroyed without a close event, for example together with its parent;
// otherwise the main window would stay busy.
ItemProp::~ItemProp()
{
    if (!m_unloaded)
        SetReady(true);
}

void ItemProp::closeEvent(QCloseEvent* event)
{
    // A window can receive more than one close event, and its destructor follows later. The flag
    // keeps those from reporting ready again, by which time a newer window may already have set
    // the busy state.
    if (!m_unloaded) {
        m_unloaded = true;
        SetReady(true);
    }
    QMainWindow::closeEvent(event);
}

void ItemProp::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    sizeColumns();
}

void ItemProp::sizeColumns()
{
    // The name column keeps a fifth of the list, the value column the rest.
    const int width = std::max(ItemPropView->width(), this->width()) - 8;
    // With a width of 1008 the usable part is 1000, so the name column gets 200; the stretched
    // last section takes what remains.
    ItemPropView->header()->resizeSection(0, width / 5);
}

void ItemProp::setContent(const ItemPropContent& content, const DvArchive& archive)
{
    if (!content.caption.isEmpty())
        setWindowTitle(content.caption);
    m_rows = content.rows;
    m_item = content.item;
    m_archive = archive;
    m_record = content.recordNumber;
    VbListModel* model = ItemPropView->listModel();
    model->clearItems();
    for (const ItemPropRow& row : m_rows)
        model->addItem({QString(), row.name, {row.value}});
    // Items count from 1 here, so this selects the first row.
    ItemPropView->selectItem(1);
    sizeColumns();
    // Entries without an item keep the menu hidden. An unreadable kind counts as 0 when it is
    // compared with the mail kind.
    if (!m_item.isNull())
        InitSpecialMenu(m_item.ItemKind().value_or(0) == DvKind::EMail);
}

void ItemProp::InitSpecialMenu(bool isMail)
{
    MnSpecial->menuAction()->setVisible(true);
    for (const ContentField& f : kContentFields) {
        const auto value = m_item.Field(f.field);
        // A field that cannot be read leaves its item enabled.
        (this->*f.action)->setEnabled(!value || !value->toText().isEmpty());
    }
    MnOrgMessage->setEnabled(isMail);
}

// Opens a modal text window as a child of this one. exec() returns only after it is closed, so the
// window can live on the stack.
void ItemProp::showText(const QString& title, const QString& subject, const QString& text)
{
    DispText window(m_ui, m_ctx.options.properties, this);
    window.setWindowTitle(title);
    window.DispTextTitle = title + u' ' + subject;
    window.TextBox->setPlainText(text);
    window.DispTextFileFilter = kTextFilter;
    window.DispTextSetsReady = false; // this window keeps the main window busy
    window.exec();
}

void ItemProp::showField(const QString& title, quint32 fieldId)
{
    const auto value = m_item.Field(fieldId);
    // A field that could not be read opens an empty window rather than a message.
    showText(title, m_item.Subject().value_or(QString()), value ? value->toText() : QString());
}

void ItemProp::SavePropertiesToFile()
{
    SaveAnsiTextAs(m_ui, m_ctx.options.properties, windowTitle(), kTextFilter, m_ctx.options.properties.SaveTextFolder,
                   ItemPropFileText(windowTitle(), m_rows));
}

void ItemProp::ShowOriginalMime()
{
    const qint64 size = OriginalMail::EntryFileSize(m_item);
    // The question comes up only above the limit, and its default button is No; a size equal to
    // the limit goes straight on.
    if (size > OriginalMail::SizeLimit
        && m_ui.msgBox(OriginalMail::SizeQuestion(size), VbMsg::YesNo | VbMsg::Question | VbMsg::DefaultButton2,
                       OriginalMail::SizeTitle.toString())
               != VbMsg::Yes)
        return;
    const auto written = OriginalMail::Write(m_archive, m_record, m_ctx.session.TempFolder, replaceFile);
    if (!written) {
        m_ui.msgBox(OriginalMail::FailedText.toString(), VbMsg::Exclamation, OriginalMail::FailedTitle.toString());
        return;
    }
    // If the written file cannot be opened or read, the window still appears, with empty text.
    QString text;
    if (auto stream = TextStream::OpenTextFile(written->path))
        text = stream->ReadAll().value_or(QString());
    showText(OriginalMail::WindowTitle.toString(), written->subject, text);
}

void FillItemPropertyList(AppContext& ctx, UiPort& ui, QPointer<ItemProp>& window, const ItemPropEntry& entry,
                          const DvArchive& paneArchive, const SendStatusTable& sendStatus, QWidget* parent)
{
    if (window)
        window->close(); // its unload makes the main window ready
    // The old window is already closed at this point, so an entry without content leaves no
    // properties window open.
    const auto content = ReadItemPropContent(ctx, entry, paneArchive, sendStatus);
    if (!content)
        return;
    // Must come after the close above: the closing window reports ready at once, which would
    // otherwise cancel this busy state. Its actual deletion happens later, but m_unloaded keeps
    // the destructor quiet.
    SetBusy(2);
    window = new ItemProp(ctx, ui, parent);
    window->setContent(*content, paneArchive);
    window->show();
}
