/*
 * Checks the program's message boxes, input boxes and file choices without opening a window. A
 * box's style is one number, from which its buttons, default answer, Escape answer and icon are
 * each read separately. SilentUi answers at once with defaults or a cancel. ScriptedUi takes its
 * answers from a queue filled beforehand, and its record of calls and errors is read afterwards.
 * The last test turns Visual Basic's file filters into Qt's.
 */
#include "platform/ui/msgboxstyle.h"
#include "platform/ui/scriptedui.h"
#include "platform/ui/silentui.h"
#include "platform/ui/vbfilter.h"

#include "qstring_print.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

TEST(MsgBoxStyle, ButtonsAndDefaults)
{
    using namespace VbMsg;
    // A style joins a button set, a default button and an icon by "|". An escape of 0 means Escape
    // has no answer, as in the boxes here without Cancel; a lone OK is answered with OK.
    const struct
    {
        int style;
        QList<int> buttons;
        int defaultAnswer;
        int escape;
    } cases[] = {
        {OKOnly, {OK}, OK, OK},
        {OKCancel | Question, {OK, Cancel}, OK, Cancel},
        {OKCancel | DefaultButton2, {OK, Cancel}, Cancel, Cancel},
        {AbortRetryIgnore | DefaultButton3, {Abort, Retry, Ignore}, Ignore, 0},
        {YesNoCancel | Exclamation | DefaultButton2, {Yes, No, Cancel}, No, Cancel},
        {YesNo | DefaultButton2, {Yes, No}, No, 0},
        {YesNo | DefaultButton3, {Yes, No}, Yes, 0}, // no third button: the first
        {RetryCancel | Critical, {Retry, Cancel}, Retry, Cancel},
    };
    for (const auto& c : cases) {
        // The lists are compared in order, which matters because the default button is picked by
        // its position.
        EXPECT_EQ(buttonsOf(c.style), c.buttons) << c.style;
        EXPECT_EQ(defaultAnswer(c.style), c.defaultAnswer) << c.style;
        EXPECT_EQ(escapeAnswer(c.style), c.escape) << c.style;
    }
    // The icon is found whatever buttons and default are joined with it.
    EXPECT_EQ(iconOf(YesNo | Question), Icon::Question);
    EXPECT_EQ(iconOf(Critical), Icon::Critical);
    EXPECT_EQ(iconOf(Information | DefaultButton2), Icon::Information);
    EXPECT_EQ(iconOf(OKOnly), Icon::None);
}

TEST(SilentUi, AnswersDefaultsAndShowsNothing)
{
    SilentUi ui;
    // The default is the second button, so the silent answer to deleting is No.
    EXPECT_EQ(ui.msgBox(u"Löschen?"_s, VbMsg::YesNo | VbMsg::DefaultButton2, {}), VbMsg::No);
    EXPECT_EQ(ui.msgBox(u"Fertig"_s, VbMsg::OKOnly, {}), VbMsg::OK);
    EXPECT_EQ(ui.inputBox(u"Name"_s, {}, u"Vorgabe"_s), u"Vorgabe"_s);
    // An empty optional stands for a cancelled file dialog, while the folder dialog below says the
    // same with an empty string.
    EXPECT_EQ(ui.saveFileName(u"Speichern"_s, u"Text|*.txt"_s, {}), std::nullopt);
    EXPECT_EQ(ui.openFileName(u"Öffnen"_s, {}, {}), std::nullopt);
    EXPECT_EQ(ui.browseForFolder(u"Ordner"_s, u"/tmp"_s), QString());
    EXPECT_FALSE(ui.openDocument(u"/tmp/x.html"_s));
    // Only message boxes are kept here; the input box's prompt is not.
    EXPECT_EQ(ui.messages(), (QStringList{u"Löschen?"_s, u"Fertig"_s}));
}

TEST(ScriptedUi, AnswersInOrderAndRecordsCalls)
{
    ScriptedUi ui;
    // The answers are queued in the order of the calls below. The text given with Yes must occur
    // in the box's message, and nullopt plays a user who cancels.
    ui.answerMsgBox(VbMsg::Yes, u"löschen"_s)
        .answerInputBox(u"neu"_s)
        .answerSaveFile(u"/tmp/a.csv"_s)
        .answerFolder(u"/daten"_s)
        .answerOpenFile(std::nullopt);
    EXPECT_EQ(ui.msgBox(u"Wirklich löschen?"_s, VbMsg::YesNo, u"Titel"_s), VbMsg::Yes);
    EXPECT_EQ(ui.inputBox(u"Name:"_s, {}, u"alt"_s), u"neu"_s);
    EXPECT_EQ(ui.saveFileName(u"Export"_s, u"CSV|*.csv"_s, u"/tmp"_s), u"/tmp/a.csv"_s);
    EXPECT_EQ(ui.browseForFolder(u"Ziel"_s, {}), u"/daten"_s);
    EXPECT_EQ(ui.openFileName(u"Import"_s, {}, {}), std::nullopt);
    // Opening a document or choosing a program for it uses up no scripted answer, but both are
    // recorded.
    EXPECT_TRUE(ui.openDocument(u"https://example.org"_s));
    ui.openWith(u"/tmp/x.qqq"_s);
    EXPECT_TRUE(ui.done()) << ui.errors().join(u'\n').toStdString();

    // Five answered calls and two openings; ASSERT, because the list is indexed next.
    ASSERT_EQ(ui.calls().size(), 7);
    EXPECT_EQ(ui.calls()[0].title, u"Titel"_s);
    EXPECT_EQ(ui.calls()[0].style, int(VbMsg::YesNo));
    EXPECT_EQ(ui.calls()[2].extra, u"CSV|*.csv"_s);
    // value(0) gives an empty record if there is no such call, so the check fails without a crash.
    EXPECT_EQ(ui.calls(ScriptedUi::Kind::OpenWith).value(0).text, u"/tmp/x.qqq"_s);
    EXPECT_EQ(ui.messages(), QStringList{u"Wirklich löschen?"_s});
}

TEST(ScriptedUi, FlagsUnexpectedBoxesWithoutStopping)
{
    ScriptedUi ui;
    // Nothing scripted: the box is an error and gets the default button.
    EXPECT_EQ(ui.msgBox(u"Überraschung"_s, VbMsg::YesNo | VbMsg::DefaultButton2, {}), VbMsg::No);
    ASSERT_EQ(ui.errors().size(), 1);
    EXPECT_TRUE(ui.errors()[0].contains(u"Überraschung"_s));

    // Wrong kind: the answer stays for the call it was meant for.
    ui.clear();
    ui.answerInputBox(u"x"_s);
    EXPECT_EQ(ui.msgBox(u"Box"_s, VbMsg::OKOnly, {}), VbMsg::OK);
    // The message box got its default OK and left the queued input alone.
    EXPECT_EQ(ui.pending(), 1);
    EXPECT_EQ(ui.inputBox(u"Eingabe"_s, {}, {}), u"x"_s);
    EXPECT_EQ(ui.errors().size(), 1);
    // One error is enough for done() to be false, although the input has been answered by now.
    EXPECT_FALSE(ui.done());

    // Wrong text, and an answer the box has no button for.
    ui.clear();
    // The first box lacks "Datei": one error, and the answer waits. The second box takes it. Retry
    // then meets a Yes/No box: the second error. Had the first box used up its answer, the third
    // would find none and make three errors.
    ui.answerMsgBox(VbMsg::OK, u"Datei"_s).answerMsgBox(VbMsg::Retry);
    ui.msgBox(u"Ordner fehlt"_s, VbMsg::OKOnly, {});
    ui.msgBox(u"Datei fehlt"_s, VbMsg::OKOnly, {});
    ui.msgBox(u"Nochmal?"_s, VbMsg::YesNo, {});
    EXPECT_EQ(ui.errors().size(), 2);
}

TEST(VbFilter, ToQtFilters)
{
    // Names and patterns alternate between bars. A pattern is put in brackets unless the name
    // shows it already, ";" inside it becomes a blank, "*.*" becomes "*", and a bar at the end
    // adds no entry.
    const struct
    {
        const char16_t* vb;
        const char16_t* qt;
    } cases[] = {
        {u"Text (*.txt)|*.txt", u"Text (*.txt)"},
        {u"Textdateien|*.txt|Alle Dateien (*.*)|*.*", u"Textdateien (*.txt);;Alle Dateien (*)"},
        {u"Webseiten|*.htm;*.html", u"Webseiten (*.htm *.html)"},
        {u"Excel-Arbeitsmappe (*.xls)|*.xls|", u"Excel-Arbeitsmappe (*.xls)"},
        {u"", u""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VbFilter::toQt(QString::fromUtf16(c.vb)), QString::fromUtf16(c.qt));
    // Entries count from 1, and a number past the end falls back to the first.
    EXPECT_EQ(VbFilter::entry(u"A|*.a|B|*.b", 2), u"B (*.b)"_s);
    EXPECT_EQ(VbFilter::entry(u"A|*.a|B|*.b", 9), u"A (*.a)"_s);
}

} // namespace
