#include "serverinfo/widgets/disprnd.h"

#include "common/widgets/tooltips.h"
#include "platform/ui/uiport.h"
#include "platform/ui/widgets/twips.h"
#include "serverinfo/rndfile.h"
#include "serverinfo/widgets/listform.h"

#include <QAction>
#include <QEvent>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

DispRnd::DispRnd(UiPort& ui, const Settings& settings, QWidget* parent)
    : QDialog(parent)
    , m_ui(ui)
{
    setObjectName(u"DispRnd"_s);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(Twips::toPx(120), Twips::toPx(120), Twips::toPx(120), Twips::toPx(120));
    layout->setSpacing(Twips::toPx(45));
    auto* bar = new QMenuBar(this);
    auto* file = bar->addMenu(u"&Datei"_s);
    file->setObjectName(u"MnFile"_s);
    MnSave = file->addAction(u"S&peichern"_s);
    MnSave->setObjectName(u"MnSave"_s);
    MnClose = file->addAction(u"&Schließen"_s);
    MnClose->setObjectName(u"MnClose"_s);
    layout->setMenuBar(bar);

    L_Descr = new QLabel(u"Beschreibung :"_s, this);
    L_Descr->setObjectName(u"L_Descr"_s);
    InpRndDescr = new QLineEdit(this);
    InpRndDescr->setObjectName(u"InpRndDescr"_s);
    L_AdrrList = new QLabel(u"Adressenliste :"_s, this);
    L_AdrrList->setObjectName(u"L_AdrrList"_s);
    TextBox = new QPlainTextEdit(this);
    TextBox->setObjectName(u"TextBox"_s);
    TextBox->setLineWrapMode(QPlainTextEdit::NoWrap);
    layout->addWidget(L_Descr);
    layout->addWidget(InpRndDescr);
    layout->addSpacing(Twips::toPx(120));
    layout->addWidget(L_AdrrList);
    layout->addWidget(TextBox, 1);

    CreateToolTips(settings);
    const QSize creation = Twips::size(CreationWidth, CreationHeight);
    setMinimumSize(creation);
    resize(creation);
    m_layout.start(*this);

    connect(MnClose, &QAction::triggered, this, &QDialog::close);
    connect(MnSave, &QAction::triggered, this, [this] {
        SaveItemContent();
        Q_EMIT saved();
    });
}

DispRnd::~DispRnd() { InitToolTips(this, toolTips, false); }

void DispRnd::CreateToolTips(const Settings& settings)
{
    InitToolTips(this, toolTips, settings);
    toolTips->AddControl(InpRndDescr,
                         u"Dieser Text steht mit führendem \";\" in der ersten Zeile der Rundsendedatei und wird als "
                         u"Name in der Rundsendungsliste im Dorvan Info Center angezeigt."_s,
                         false);
}

QString DispRnd::addressText() const
{
    // toPlainText() would turn a no-break space into a blank.
    QString text = TextBox->document()->toRawText();
    text.replace(QChar::ParagraphSeparator, u"\r\n"_s);
    text.replace(QChar::LineSeparator, u"\r\n"_s);
    return text;
}

void DispRnd::setAddressText(const QString& text)
{
    QString plain = text;
    plain.replace(u"\r\n"_s, u"\n"_s);
    TextBox->setPlainText(plain);
}

bool DispRnd::SaveItemContent()
{
    const QString start = RndFileFolder + RndFileName;
    const auto chosen = m_ui.saveFileName(windowTitle() + u" speichern"_s, DispTextFileFilter, start);
    if (!chosen || chosen->isEmpty())
        return false;
    const QString path = *chosen;
    if (QFileInfo::exists(path)) {
        const int answer = m_ui.msgBox(u"Die Datei "_s + path + u" ist bereits vorhanden. Überschreiben ?"_s,
                                       VbMsg::YesNo | VbMsg::Question | VbMsg::DefaultButton2, u"Speichern"_s);
        if (answer != VbMsg::Yes)
            return false;
    }
    const QString description = RndFile::TrimBlanks(InpRndDescr->text());
    if (auto written = RndFile::write(path, description, addressText()); !written) {
        m_ui.msgBox(u"Fehler beim Anlegen von "_s + path, VbMsg::Critical, u"Fehler"_s);
        return false;
    }
    setWindowTitle(description.isEmpty() ? QFileInfo(path).fileName() : description);
    return true;
}

void DispRnd::SizeControl(qint16 newWidth, qint16 newHeight)
{
    // The text fields follow through the layout; the labels keep their places.
    m_layout.advance(newWidth, newHeight);
}

void DispRnd::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    m_layout.resized(*this, [this](qint16 w, qint16 h) { SizeControl(w, h); });
}

bool DispRnd::event(QEvent* event)
{
    if (event->type() == QEvent::WindowDeactivate && isVisible()) {
        QTimer::singleShot(0, this, [this] {
            if (LostFocusToOtherWindow(this))
                close();
        });
    }
    return QDialog::event(event);
}
