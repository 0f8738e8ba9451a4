#include "commands/keytable.h"

#include <QFile>
#include <QMap>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include "qstring_print.h"

using namespace Qt::StringLiterals;

// The help page F1 opens is a user's only overview of the keys (the menus show none): its key
// table must say what the lists' keyboard does, key for key, and nothing it does not.

namespace {

using KeyTable::View;

/** The German name of a virtual key as the help page writes it; a key without one shows its code. */
QString keyName(int vk)
{
    static const QMap<int, QString> names{
        {9, u"Tab"_s},   {13, u"Eingabe"_s}, {32, u"Leertaste"_s}, {45, u"Einfg"_s},
        {46, u"Entf"_s}, {106, u"Num *"_s},  {107, u"Num +"_s},    {109, u"Num -"_s},
        {190, u"."_s},   {191, u"#"_s},      {219, u"ß"_s},
    };
    if (names.contains(vk))
        return names.value(vk);
    if (vk >= 112 && vk <= 123)
        return u"F%1"_s.arg(vk - 111);
    if ((vk >= 65 && vk <= 90) || (vk >= 48 && vk <= 57))
        return QString(QChar(vk));
    return u"VK%1"_s.arg(vk);
}

QString modifierPrefix(int shift)
{
    switch (shift) {
    case 1: return u"Umschalt+"_s;
    case 2: return u"Strg+"_s;
    case 4: return u"Alt+"_s;
    case 6: return u"Strg+Alt+"_s;
    default: return {};
    }
}

/** Whether a key does anything of its own in a view, for any selection the view may hold. */
bool acts(View view, int shift, int vk)
{
    const int kinds[] = {0, 1, 2, 3, 4};
    for (bool selection : {true, false})
        for (bool empty : {false, true})
            for (bool rightFiles : {false, true})
                for (int kind : kinds) {
                    KeyTable::KeyFacts f;
                    f.view = view;
                    f.key = vk;
                    f.shift = shift;
                    f.rights = UserRights{0x1010};
                    f.hasSelection = selection && !empty;
                    f.viewEmpty = empty;
                    f.selectedKind = selection ? kind : 0;
                    f.rightShowsFiles = rightFiles;
                    const KeyTable::KeyResult r = KeyTable::Decode(f);
                    // The quick search of Alt with a character has a row of its own on the page.
                    if (r.quickSearch)
                        continue;
                    if (r.activate >= 0 || r.insert || !r.commands.empty())
                        return true;
                }
    return false;
}

struct Effect
{
    bool archives = false; ///< in the left or the right archive view
    bool files = false;
    bool operator==(const Effect&) const = default;
};

/** Every key of the lists that does something, by its name on the help page. */
QMap<QString, Effect> programKeys()
{
    QMap<QString, Effect> keys;
    // Each modifier alone has a table; Ctrl+Alt adds rows of its own to the Ctrl and Alt ones.
    QList<std::pair<int, int>> candidates;
    for (int shift : {0, 1, 2, 4})
        for (int vk = 1; vk < 256; ++vk)
            candidates.append({shift, vk});
    for (const KeyTable::Row& row : KeyTable::Rows())
        if (row.shift == 6)
            candidates.append({6, row.key});
    QMap<int, QList<std::pair<int, Effect>>> byKey;
    for (const auto& [shift, vk] : candidates) {
        const Effect e{acts(View::Left, shift, vk) || acts(View::Right, shift, vk), acts(View::Files, shift, vk)};
        if (e.archives || e.files)
            byKey[vk].append({shift, e});
    }
    for (auto it = byKey.cbegin(); it != byKey.cend(); ++it) {
        // A key that acts alike under every modifier (Tab, Insert) is written without one.
        const auto& list = it.value();
        const bool alike = list.size() == 4 && std::all_of(list.cbegin(), list.cend(), [&](const auto& p) {
                               return p.first != 6 && p.second == list.first().second;
                           });
        if (alike) {
            keys.insert(keyName(it.key()), list.first().second);
            continue;
        }
        for (const auto& [shift, e] : list)
            keys.insert(modifierPrefix(shift) + keyName(it.key()), e);
    }
    return keys;
}

QString cellText(QString html)
{
    html.remove(QRegularExpression(u"<[^>]*>"_s));
    html.replace(u"&amp;"_s, u"&"_s).replace(u"&lt;"_s, u"<"_s).replace(u"&gt;"_s, u">"_s);
    return html.simplified();
}

TEST(HelpPageKeys, TheKeyTableListsEveryKeyOfTheListsAndNoneThatDoesNothing)
{
    QFile file(MOX_INSTALL_DIR "/help/MoxDeskMain.html");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString page = QString::fromUtf8(file.readAll());
    const qsizetype from = page.indexOf(u"<h2>Tasten</h2>"_s);
    ASSERT_GE(from, 0);
    const qsizetype to = page.indexOf(u"</table>"_s, from);
    ASSERT_GT(to, from);
    const QString table = page.mid(from, to - from);

    QMap<QString, Effect> listed;
    bool quickSearch = false;
    const QRegularExpression row(u"<tr>(.*?)</tr>"_s, QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpression cell(u"<td>(.*?)</td>"_s, QRegularExpression::DotMatchesEverythingOption);
    for (auto rows = row.globalMatch(table); rows.hasNext();) {
        const QString tr = rows.next().captured(1);
        if (tr.contains(u"<th>"_s))
            continue;
        QStringList cells;
        for (auto cs = cell.globalMatch(tr); cs.hasNext();)
            cells << cellText(cs.next().captured(1));
        SCOPED_TRACE(tr.toStdString());
        ASSERT_EQ(cells.size(), 3) << "key, archive views, file view";
        const Effect e{cells[1] != u"–"_s, cells[2] != u"–"_s};
        for (const QString& name : cells[0].split(u", "_s)) {
            if (name == u"Alt+Zeichen"_s) {
                quickSearch = true;
                continue;
            }
            EXPECT_FALSE(listed.contains(name)) << "listed twice: " << name.toStdString();
            listed.insert(name, e);
        }
    }

    const QMap<QString, Effect> program = programKeys();
    ASSERT_FALSE(program.isEmpty());
    for (auto it = program.cbegin(); it != program.cend(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        ASSERT_TRUE(listed.contains(it.key())) << "a key of the lists the page leaves out";
        EXPECT_EQ(listed.value(it.key()).archives, it.value().archives) << "archive views";
        EXPECT_EQ(listed.value(it.key()).files, it.value().files) << "file view";
    }
    for (auto it = listed.cbegin(); it != listed.cend(); ++it)
        EXPECT_TRUE(program.contains(it.key()))
            << "the page promises a key that does nothing: " << it.key().toStdString();

    // Alt with a character starts the quick search in every view.
    EXPECT_TRUE(quickSearch);
    for (View v : {View::Left, View::Right, View::Files}) {
        KeyTable::KeyFacts f;
        f.view = v;
        f.key = 'K';
        f.shift = 4;
        f.hasSelection = true;
        f.selectedKind = 2;
        EXPECT_TRUE(KeyTable::Decode(f).quickSearch);
    }
}

} // namespace
