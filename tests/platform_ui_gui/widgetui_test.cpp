#include "platform/ui/widgets/widgetui.h"

#include "qstring_print.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

QStringList buttonTexts(const QMessageBox& box)
{
    QStringList texts;
    for (QAbstractButton* b : box.buttons())
        texts << b->text();
    texts.sort();
    return texts;
}

TEST(WidgetUi, MessageBoxesHaveGermanButtons)
{
    const struct
    {
        int style;
        QStringList texts;
        const char16_t* defaultText;
    } cases[] = {
        {VbMsg::OKOnly, {u"OK"_s}, u"OK"},
        {VbMsg::OKCancel | VbMsg::DefaultButton2, {u"Abbrechen"_s, u"OK"_s}, u"Abbrechen"},
        {VbMsg::YesNoCancel, {u"Abbrechen"_s, u"Ja"_s, u"Nein"_s}, u"Ja"},
        {VbMsg::YesNo | VbMsg::DefaultButton2, {u"Ja"_s, u"Nein"_s}, u"Nein"},
        {VbMsg::AbortRetryIgnore | VbMsg::DefaultButton3,
         {u"Abbrechen"_s, u"Ignorieren"_s, u"Wiederholen"_s},
         u"Ignorieren"},
        {VbMsg::RetryCancel, {u"Abbrechen"_s, u"Wiederholen"_s}, u"Wiederholen"},
    };
    for (const auto& c : cases) {
        auto box = WidgetUi::buildMessageBox(u"Text"_s, c.style, {});
        EXPECT_EQ(buttonTexts(*box), c.texts) << c.style;
        ASSERT_NE(box->defaultButton(), nullptr);
        EXPECT_EQ(box->defaultButton()->text(), QString::fromUtf16(c.defaultText)) << c.style;
        EXPECT_EQ(box->windowTitle(), u"MoxDesk"_s);
    }
    auto box = WidgetUi::buildMessageBox(u"<b>x</b>"_s, VbMsg::YesNo | VbMsg::Critical, u"Titel"_s);
    EXPECT_EQ(box->icon(), QMessageBox::Critical);
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    EXPECT_EQ(box->windowTitle(), u"Titel"_s);
}

TEST(WidgetUi, ClickedButtonGivesTheVbAnswer)
{
    const int style = VbMsg::YesNoCancel;
    auto box = WidgetUi::buildMessageBox(u"Speichern?"_s, style, {});
    QTimer::singleShot(0, box.get(), [&box] { box->button(QMessageBox::No)->click(); });
    box->exec();
    EXPECT_EQ(WidgetUi::answerOf(*box, style), VbMsg::No);
}

TEST(WidgetUi, InputAndFileDialogs)
{
    auto input = WidgetUi::buildInputBox(u"Name:"_s, {}, u"alt"_s);
    EXPECT_EQ(input->okButtonText(), u"OK"_s);
    EXPECT_EQ(input->cancelButtonText(), u"Abbrechen"_s);
    EXPECT_EQ(input->textValue(), u"alt"_s);

    auto save = WidgetUi::buildFileDialog(true, u"Export"_s, u"CSV-Datei|*.csv|Alle Dateien (*.*)|*.*"_s, {});
    EXPECT_TRUE(save->testOption(QFileDialog::DontConfirmOverwrite));
    EXPECT_EQ(save->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(save->nameFilters(), (QStringList{u"CSV-Datei (*.csv)"_s, u"Alle Dateien (*)"_s}));
    EXPECT_EQ(save->labelText(QFileDialog::Reject), u"Abbrechen"_s);
}

} // namespace
