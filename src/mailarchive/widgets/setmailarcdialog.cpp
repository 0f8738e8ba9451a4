/*
 * Lets the user edit the mail-archive mark and the descriptor texts of one folder. The constructor
 * builds the widgets, wires the buttons and ends with Load, which marks the window busy, reads the
 * folder's marking and fills the fields. OK turns the chosen option into a kind number, writes it
 * with the texts through ApplyMailArcMarking, and keeps the dialog open if that fails. The
 * destructor gives back the busy state that Load took, so the object's lifetime, not just its
 * visibility, decides when the window is ready again. Multi-line texts are held with LF in the
 * boxes and with CR LF outside them.
 */
#include "mailarchive/widgets/setmailarcdialog.h"

#include "common/appcontext.h"
#include "common/busystate.h"
#include "common/widgets/tooltips.h"
#include "mailarchive/mailarcmarking.h"
#include "mailarchive/widgets/arcformuserinfo.h"
#include "platform/ui/uiport.h"

#include <QEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// Returns the widget it was given, so that creating, naming and assigning fit in one expression.
// The name is read as Latin-1.
template <typename W>
W* named(W* w, const char* name)
{
    w->setObjectName(QLatin1String(name));
    return w;
}

/** Line breaks as the descriptor texts keep them (CR LF) and as a text box shows them (LF). */
QString crlf(const QString& text)
{
    QString t = text;
    // Existing CR LF pairs are reduced to LF first; without that step the second replacement would
    // turn them into CR CR LF. For example "a\r\nb\nc" becomes "a\nb\nc" and then "a\r\nb\r\nc".
    return t.replace(u"\r\n"_s, u"\n"_s).replace(u"\n"_s, u"\r\n"_s);
}
QString lf(const QString& text)
{
    QString t = text;
    return t.replace(u"\r\n"_s, u"\n"_s);
}

QPlainTextEdit* textBox(QWidget* parent, const char* name)
{
    auto* t = named(new QPlainTextEdit(parent), name);
    // Tab moves on to the next field instead of entering a tab character, so the form can be
    // walked by keyboard.
    t->setTabChangesFocus(true);
    // Room for three text lines plus 12 pixels: a line spacing of 16 gives a fixed height of 60.
    t->setFixedHeight(t->fontMetrics().lineSpacing() * 3 + 12);
    return t;
}

} // namespace

SetMailArcDialogBox::SetMailArcDialogBox(AppContext& ctx, const QString& folder, std::function<void()> refreshed,
                                         QWidget* parent)
    : QDialog(parent)
    , m_ctx(ctx)
    , m_folder(folder)
    , m_refreshed(std::move(refreshed))
{
    setObjectName(u"SetMailArcDialogBox"_s);
    setWindowTitle(u"Mailarchiv-Kennung setzen"_s);

    F_ArcType = named(new QGroupBox(u"Mailarchiv-Typ"_s, this), "F_ArcType");
    SetMailNo = named(new QRadioButton(u"Kein Mailarchiv"_s, F_ArcType), "SetMailNo");
    SetMailRoot = named(new QRadioButton(u"Mail Rootarchiv"_s, F_ArcType), "SetMailRoot");
    SetMailSub = named(new QRadioButton(u"Mail Subarchiv"_s, F_ArcType), "SetMailSub");
    SetMailData = named(new QRadioButton(u"Mail Datenarchiv"_s, F_ArcType), "SetMailData");
    auto* types = new QVBoxLayout(F_ArcType);
    for (QRadioButton* b : {SetMailNo, SetMailRoot, SetMailSub, SetMailData})
        types->addWidget(b);
    types->addStretch();

    F_UsrInfo = named(new QGroupBox(u"Vorhandene Benutzerinformationen"_s, this), "F_UsrInfo");
    ArcFormDispName = named(new QLineEdit(F_UsrInfo), "ArcFormDispName");
    ArcFormFullPath = named(new QLineEdit(F_UsrInfo), "ArcFormFullPath");
    ArcFormDirName = named(new QLineEdit(F_UsrInfo), "ArcFormDirName");
    ArcFormComment = textBox(F_UsrInfo, "ArcFormComment");
    ArcFormCopyRight = textBox(F_UsrInfo, "ArcFormCopyRight");
    // The filter goes on each box and on its viewport, because a scroll area's mouse events are
    // delivered to the viewport, not to the box itself. eventFilter compares against all four
    // objects.
    ArcFormComment->installEventFilter(this);
    ArcFormCopyRight->installEventFilter(this);
    ArcFormComment->viewport()->installEventFilter(this);
    ArcFormCopyRight->viewport()->installEventFilter(this);
    auto* form = new QFormLayout(F_UsrInfo);
    form->addRow(u"Anzeigename :"_s, ArcFormDispName);
    form->addRow(u"Archivpfad :"_s, ArcFormFullPath);
    form->addRow(u"Verzeichnisname :"_s, ArcFormDirName);
    form->addRow(u"Kommentar :"_s, ArcFormComment);
    form->addRow(u"Copyright :"_s, ArcFormCopyRight);

    CopyUsrInfo = named(new QPushButton(u"Benutzer-Info übernehmen"_s, this), "CopyUsrInfo");
    SetUsrInfo = named(new QPushButton(u"Benutzer-Info ändern"_s, this), "SetUsrInfo");
    OkButton = named(new QPushButton(u"&Ok"_s, this), "OkButton");
    QuitButton = named(new QPushButton(u"&Abbrechen"_s, this), "QuitButton");
    OkButton->setDefault(true);

    auto* buttons = new QVBoxLayout;
    buttons->addWidget(OkButton);
    buttons->addWidget(QuitButton);
    buttons->addStretch();
    buttons->addWidget(CopyUsrInfo);
    buttons->addWidget(SetUsrInfo);
    auto* top = new QHBoxLayout;
    top->addWidget(F_ArcType);
    top->addLayout(buttons);
    auto* root = new QVBoxLayout(this);
    root->addLayout(top);
    root->addWidget(F_UsrInfo);
    resize(520, 430);

    // Copies the general texts from the settings into the boxes, replacing what stands there. The
    // folder's descriptor is untouched until OK.
    connect(CopyUsrInfo, &QPushButton::clicked, this, [this] {
        ArcFormCopyRight->setPlainText(lf(m_ctx.settings.ArchiveFormCopyRight));
        ArcFormComment->setPlainText(lf(m_ctx.settings.ArchiveFormComment));
    });
    connect(SetUsrInfo, &QPushButton::clicked, this, &SetMailArcDialogBox::showUserInfo);
    connect(OkButton, &QPushButton::clicked, this, &SetMailArcDialogBox::okClicked);
    connect(QuitButton, &QPushButton::clicked, this, &QDialog::reject);
    // Has to come last: Load writes into the fields and attaches tooltips to widgets created
    // above.
    Load();
}

// SetReady pairs with the SetBusy in Load, whichever way the dialog was closed. A dialog that is
// closed but not destroyed keeps the window busy.
SetMailArcDialogBox::~SetMailArcDialogBox()
{
    InitToolTips(this, m_toolTips, false);
    SetReady(true);
}

void SetMailArcDialogBox::Load()
{
    SetBusy(2);
    CreateToolTips();
    const MailArcMarking m = LoadMailArcMarking(m_folder);
    // Kept for okClicked, which asks for confirmation when the folder already had a mark at this
    // point.
    m_kindAtLoad = m.kind;
    // The numbers are the ones ReadMailType returns. For a kind without an option no button gets
    // checked, so ReadMailType yields -1 until the user picks one.
    switch (m.kind) {
    case 0: SetMailNo->setChecked(true); break;
    case 1: SetMailRoot->setChecked(true); break;
    case 2: SetMailSub->setChecked(true); break;
    case 3: SetMailData->setChecked(true); break;
    default: break; // an address archive has no option
    }
    ArcFormDispName->setText(m.displayName);
    ArcFormFullPath->setText(m.fullPath);
    ArcFormDirName->setText(m.dirName);
    ArcFormComment->setPlainText(lf(m.comment));
    ArcFormCopyRight->setPlainText(lf(m.copyright));
}

void SetMailArcDialogBox::CreateToolTips()
{
    InitToolTips(this, m_toolTips, m_ctx.settings);
    const std::pair<QWidget*, QString> tips[] = {
        {SetMailNo, u"Im aktuellen Verzeichnis die Mailarchiv-Markierung löschen"_s},
        {SetMailRoot, u"Aktuelles Verzeichnis als Mail Rootarchiv markieren."_s},
        {SetMailSub, u"Aktuelles Verzeichnis als MailSubarchiv markieren."_s},
        {SetMailData, u"Aktuelles Verzeichnis als Mail Datenarchiv markieren"_s},
        {ArcFormDispName, u"Archiv Anzeigenname aus Mailarchiv-Descriptor"_s},
        {ArcFormFullPath, u"Archiv FullPath aus Mailarchiv-Descriptor"_s},
        {ArcFormDirName, u"Archiv Verzeichnisname aus Mailarchiv-Descriptor"_s},
        {ArcFormComment, u"Archiv Kommentar aus Mailarchiv-Descriptor"_s},
        {ArcFormCopyRight, u"Archiv Copyright aus Mailarchiv-Descriptor"_s},
        {CopyUsrInfo, u"Allgemeine Benutzerinformationen übernehmen"_s},
        {SetUsrInfo,
         u"Allgemeine Benutzerinformationen ändern. Wirkt an zentraler Stelle für alle Archivoperationen."_s},
    };
    // The tooltip object is tested for each entry, so a null m_toolTips simply leaves the widgets
    // without tips.
    for (const auto& [w, text] : tips)
        if (m_toolTips)
            m_toolTips->AddControl(w, text, false);
}

// Radio buttons under one parent exclude each other, so at most one test succeeds and their order
// does not matter. The result goes to ApplyMailArcMarking as the new kind.
int SetMailArcDialogBox::ReadMailType() const
{
    if (SetMailNo->isChecked())
        return 0;
    if (SetMailRoot->isChecked())
        return 1;
    if (SetMailSub->isChecked())
        return 2;
    if (SetMailData->isChecked())
        return 3;
    return -1;
}

// Opens the editor for the general user information and waits for it. The boxes of this dialog are
// not refilled afterwards; CopyUsrInfo fetches the settings' texts into them.
void SetMailArcDialogBox::showUserInfo()
{
    ArcFormUserInfo dlg(m_ctx.settings, m_ctx.options.mailArchive, this);
    dlg.exec();
}

bool SetMailArcDialogBox::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonDblClick
        && (watched == ArcFormComment || watched == ArcFormCopyRight || watched == ArcFormComment->viewport()
            || watched == ArcFormCopyRight->viewport())) {
        showUserInfo();
        // Returning true consumes the double-click, so the text box does not also select the word
        // under the pointer.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// Yes writes the mark and closes, No closes without writing, Cancel leaves the dialog open. The
// answer starts as Yes, so a folder with kind 0 at load, or a context without a user interface, is
// written without a question. The question depends on the kind at load alone and also appears when
// the chosen type is unchanged.
void SetMailArcDialogBox::okClicked()
{
    int answer = VbMsg::Yes;
    if (m_kindAtLoad != 0 && m_ctx.ui)
        answer = m_ctx.ui->msgBox(u"Typ des Mail-Archivs wirklich verändern?"_s, VbMsg::YesNoCancel | VbMsg::Question,
                                  u"Typwechsel"_s);
    if (answer == VbMsg::Cancel)
        return;
    if (answer == VbMsg::Yes) {
        m_ctx.options.mailArchive.MailArcCopyRight = crlf(ArcFormCopyRight->toPlainText());
        m_ctx.options.mailArchive.MailArcComment = crlf(ArcFormComment->toPlainText());
        MailArcMarking texts;
        texts.displayName = ArcFormDispName->text();
        texts.fullPath = ArcFormFullPath->text();
        texts.dirName = ArcFormDirName->text();
        texts.comment = crlf(ArcFormComment->toPlainText());
        texts.copyright = crlf(ArcFormCopyRight->toPlainText());
        const auto marked = ApplyMailArcMarking(m_folder, ReadMailType(), texts);
        // Runs before the result is examined, so the file pane is refreshed after a failed attempt
        // as well.
        if (m_refreshed)
            m_refreshed();
        if (!marked) {
            // The folder keeps its mark as it was; the dialog stays for another try or a cancel.
            if (m_ctx.ui)
                m_ctx.ui->msgBox(u"Das Mail-Archiv konnte nicht markiert werden: "_s + marked.error().text,
                                 VbMsg::Critical, u"Mail-Archiv"_s);
            return;
        }
    }
    accept();
}
