/*
 * Offers two plain-text fields filled from the stored settings and writes their texts back when
 * the user presses OK. The constructor builds the form and connects the buttons, and apply() is
 * the one place that stores anything, so Abbrechen leaves settings and options as they were. Both
 * are held by reference and must outlive the dialog.
 */
#include "mailarchive/widgets/arcformuserinfo.h"

#include "common/options.h"
#include "common/settings.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>

ArcFormUserInfo::ArcFormUserInfo(Settings& settings, MailArchiveOptions& options, QWidget* parent)
    : QDialog(parent)
    , m_settings(settings)
    , m_options(options)
{
    setObjectName(QStringLiteral("ArcFormUserInfo"));
    setWindowTitle(QStringLiteral("Benutzerinformationen"));
    auto* form = new QFormLayout(this);
    ArcFormCopyRight = new QPlainTextEdit(settings.ArchiveFormCopyRight, this);
    ArcFormCopyRight->setObjectName(QStringLiteral("ArcFormCopyRight"));
    // Tab moves on to the next control instead of being typed into the text, so the buttons stay
    // in reach of the keyboard.
    ArcFormCopyRight->setTabChangesFocus(true);
    // Three lines in the field's own font plus 12 pixels: a line spacing of 16 gives 60. The
    // comment field has no fixed height.
    ArcFormCopyRight->setFixedHeight(ArcFormCopyRight->fontMetrics().lineSpacing() * 3 + 12);
    ArcFormComment = new QPlainTextEdit(settings.ArchiveFormComment, this);
    ArcFormComment->setObjectName(QStringLiteral("ArcFormComment"));
    ArcFormComment->setTabChangesFocus(true);
    form->addRow(QStringLiteral("Kommentar :"), ArcFormComment);
    form->addRow(QStringLiteral("Copyright :"), ArcFormCopyRight);
    ArcFormComment->setToolTip(
        QStringLiteral("Kommentar zum Eintrag in die Archivformulare. Wird an die Stelle der Variable "
                       "%ARCMOX_COMMENT% in der Formularvorlage gesetzt."));
    ArcFormCopyRight->setToolTip(
        QStringLiteral("Copyright zum Eintrag in die Archivformulare. Wird an die Stelle der Variable "
                       "%ARCMOX_COPYRIGHT% in der Formularvorlage gesetzt."));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    OKButton = new QPushButton(QStringLiteral("OK"), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    OKButton->setDefault(true);
    CancelButton = new QPushButton(QStringLiteral("Abbrechen"), this);
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    buttons->addWidget(OKButton);
    buttons->addWidget(CancelButton);
    form->addRow(buttons);
    resize(440, 260);
    connect(OKButton, &QPushButton::clicked, this, &ArcFormUserInfo::apply);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

// Stores both texts untrimmed, an empty one included. The options are then filled from the
// settings just written, so the two cannot differ, and accept() comes last so that a caller seeing
// Accepted finds both up to date.
void ArcFormUserInfo::apply()
{
    m_settings.ArchiveFormCopyRight = ArcFormCopyRight->toPlainText();
    m_settings.ArchiveFormComment = ArcFormComment->toPlainText();
    m_options.MailArcCopyRight = m_settings.ArchiveFormCopyRight;
    m_options.MailArcComment = m_settings.ArchiveFormComment;
    accept();
}
