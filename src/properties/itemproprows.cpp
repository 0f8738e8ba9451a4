/*
 * Reads messages, archives and routing rules through the object API and turns them into name and
 * value rows of text. ReadItemPropContent() is the entry point: it picks the row builder by the
 * kind of the selected entry and sorts the result. The builders tolerate failed reads, mostly by
 * showing an empty value, so one unreadable property does not cost the other rows. Message fields
 * are formatted by name in ItemFieldValueText(), other values mainly by their type.
 * ItemPropFileText() separately turns finished rows into the text to be saved.
 */
#include "properties/itemproprows.h"

#include "common/appcontext.h"
#include "common/pathtext.h"
#include "common/rights.h"
#include "dvhost/dvconstants.h"
#include "panes/entrytable.h"
#include "platform/fs/filesystem.h"
#include "platform/text/cp1252.h"
#include "platform/text/vbformat.h"
#include "properties/itemformat.h"
#include "properties/ruletext.h"

#include <algorithm>

using namespace Qt::StringLiterals;

// Keeps the value's own type, because VariantText() receives only the variant and has nothing else
// to choose a format by. Types without a case, tables among them, end as an invalid variant.
QVariant DvValueVariant(const DvValue& value)
{
    switch (value.type()) {
    case DvValue::Bool: return value.toBool();
    case DvValue::Int32: return value.toInt();
    case DvValue::Int64: return value.toInt64();
    case DvValue::Double: return value.toDouble();
    case DvValue::Date: return value.toDateTime();
    case DvValue::Text: return value.toText();
    default: return {};
    }
}

QString ItemPropValueText(const DvValue& value) { return VariantText(DvValueVariant(value)); }

QString JoinAddressTable(const DvValue& value)
{
    if (value.type() != DvValue::Table)
        return {};
    QString text;
    for (const QStringList& row : value.toTable().rows) {
        // value() with an index yields an empty string for a missing column, so short rows do not
        // fail.
        text += row.value(0);
        if (const QString second = row.value(1); !second.isEmpty())
            text += u'(' + second.trimmed() + u')';
        text += u"; "_s;
    }
    // Removes the separator after the last row: "A1(Anna); B2; " becomes "A1(Anna); B2". With no
    // rows the text is empty and chop() does nothing.
    text.chop(2);
    return text;
}

QString FormatMsgIdHex(const QString& text)
{
    QString hex = u"0x"_s;
    // Going through UCS-4 makes a surrogate pair count as one character, converted once. Only the
    // digits are upper-cased, so the "x" of the prefix stays small.
    for (const char32_t ch : text.toUcs4())
        hex += QStringLiteral("%1").arg(Cp1252::ansiCode(ch), 2, 16, QLatin1Char('0')).toUpper();
    return hex;
}

QString FormatUserIdText(const DvServer& server, qint32 id)
{
    return GetUserNameById(server, id) + u" (0x"_s + FormatHexId(id) + u')';
}

namespace {

QString attachmentText(const DvAttachment& a)
{
    // Missing flags count as 0 and show as "(0x0)", while a missing name, date or size leaves its
    // place empty; the labels are always written.
    const qint32 flags = a.Flags().value_or(0);
    const auto date = a.Date();
    const auto size = a.Size();
    return a.Name().value_or(QString()) + u" - Date:"_s + (date ? VariantText(*date) : QString()) + u"  Size:"_s
           + (size ? FormatByteSize(double(*size)) : QString()) + u"  Flags:"_s + FormatAttachmentFlags(flags)
           + u" (0x"_s + FormatHexValue(flags) + u')';
}

QString sendStatusText(const SendStatusTable& table, const DvValue& value)
{
    // The table is searched with the code narrowed to 16 bits, but the parentheses show the full
    // 32-bit value.
    const qint32 code = value.toInt();
    return table.entry(static_cast<qint16>(code)).english.toString() + u" ("_s + QString::number(code) + u')';
}

} // namespace

// The comparisons are case-sensitive, so lowerName must already be lower-cased; "Status" would
// miss its branch and come out as a plain number. Names without a branch fall through to
// ItemPropValueText().
QString ItemFieldValueText(const DvServer& server, const QString& lowerName, const DvValue& v,
                           const SendStatusTable& sendStatus)
{
    if (lowerName == u"options"_s || lowerName == u"flags"_s || lowerName == u"flagsex"_s)
        return u"0x"_s + FormatHexValue(v.toInt());
    if (lowerName == u"creator"_s || lowerName == u"owner"_s)
        return FormatUserIdText(server, v.toInt());
    if (lowerName == u"filename"_s)
        return NormalizeUncPath(v.toText());
    if (lowerName == u"status"_s)
        return FormatMessageFlags(v.toInt());
    if (lowerName == u"priority"_s)
        return FormatPriority(v.toInt());
    if (lowerName == u"errorno"_s)
        return sendStatusText(sendStatus, v);
    if (lowerName == u"msgid"_s)
        return FormatMsgIdHex(v.toText());
    // "bc" is the name the table has always had; the store's copy list is "Bcc" and shows as is.
    for (QStringView joined : {u"to", u"cc", u"bc", u"forwardreplyadresses", u"htmlimages"})
        if (lowerName == joined)
            return JoinAddressTable(v);
    return ItemPropValueText(v);
}

ItemPropRows MessageItemPropRows(const DvServer& server, const DvItem& item, const SendStatusTable& sendStatus)
{
    ItemPropRows rows;
    const auto fields = item.Fields();
    // Without the field collection there is nothing to list, not even attachments, since their
    // rows hang on the AttachCount field.
    if (!fields)
        return rows;
    const int count = fields->Count().value_or(0);
    for (int i = 0; i < count; ++i) {
        const auto field = fields->ItemAt(i);
        // A field that cannot be fetched has no name to show and gets no row; one whose value
        // cannot be read keeps its row with an empty value.
        if (!field)
            continue;
        const QString name = field->Name();
        const QString lower = name.toLower();
        // The field's stored value is not used: the count comes from the attachment collection,
        // and the attachments are listed right behind it. A count of zero, or a collection that
        // cannot be read, shows as empty.
        if (lower == u"attachcount"_s) {
            const auto attachments = item.Attachments();
            const int n = attachments ? attachments->Count().value_or(0) : 0;
            rows.append({name, n > 0 ? QString::number(n) : QString()});
            for (int a = 0; a < n; ++a) {
                const auto attachment = attachments->Item(a);
                // The zero-based number is padded to three digits, "Attachment(007)", so that the
                // later sort by text keeps numeric order up to 999.
                rows.append({u"Attachment(%1)"_s.arg(a, 3, 10, QLatin1Char('0')),
                             attachment ? attachmentText(*attachment) : QString()});
            }
            continue;
        }
        const auto value = field->Value();
        rows.append({name, value ? ItemFieldValueText(server, lower, *value, sendStatus) : QString()});
    }
    if (const auto user = fields->UserFields()) {
        const int n = user->Count().value_or(0);
        for (int i = 0; i < n; ++i)
            if (const auto field = user->Item(i)) {
                const auto value = field->Value();
                rows.append({u"UserField:"_s + field->Name(), value ? ItemPropValueText(*value) : QString()});
            }
    }
    // Addresses get 31 further rows, one for each id from 0xE0008000 to 0xE000801E inclusive. An
    // id that cannot be read still adds a row, with an empty name, which sorts to the top. The ids
    // exceed the signed 32-bit range, hence the unsigned counter.
    if (item.ItemKind().value_or(0) == DvKind::Address)
        for (quint32 id = 0xE0008000; id <= 0xE000801E; ++id) {
            const auto field = fields->Item(id);
            const auto value = field ? field->Value() : DvResult<DvValue>(std::unexpected(field.error()));
            rows.append({field ? field->Name() : QString(), value ? ItemPropValueText(*value) : QString()});
        }
    return rows;
}

ItemPropRows ArchiveItemPropRows(const DvArchive& archive, const std::optional<QString>& linkCaption, bool isShortCut,
                                 bool displayArcSize)
{
    // Works for results of different value types: the content is wrapped in a variant and
    // formatted by its type, a failed read gives an empty text.
    const auto text = [](const auto& result) { return result ? VariantText(QVariant::fromValue(*result)) : QString(); };
    const QString folder = NormalizeUncPath(archive.ArchiveID().value_or(QString()));
    QString size = u"disabled"_s;
    if (displayArcSize) {
        // The folder is measured only when displayArcSize is set; otherwise "disabled" stays. An
        // empty path counts as 0 bytes without asking the file system, and a failed measurement
        // gives an empty text.
        const auto bytes = folder.isEmpty() ? DvResult<qint64>(0) : FileSystem::folderSize(folder);
        size = bytes ? Vb::Format(double(*bytes), u"###,###0") + u"  ("_s + FormatByteSize(double(*bytes)) + u')'
                     : QString();
    }
    const auto sub = archive.SubArchives();
    const auto stats = archive.Statistics();
    const auto shown = archive.ShowAs();
    return {
        {u"DisplayName"_s, linkCaption ? *linkCaption : archive.DisplayName().value_or(QString())},
        {u"FullPath"_s, archive.FullPath().value_or(QString())},
        {u"ID"_s, archive.ArchiveID().value_or(QString())},
        {u"Size"_s, size},
        {u"DisplayType"_s, shown ? GetDisplayModeText(*shown) : QString()},
        {u"Packed"_s, text(archive.Packed())},
        {u"SubArchive"_s, sub ? QString::number(sub->Count()) : QString()},
        {u"Messages"_s, stats ? QString::number(stats->Messages()) : QString()},
        {u"AccessRights"_s, archive.isNull() ? QString() : FormatAccessRights(archive.AccessRights())},
        {u"LastModification"_s, text(archive.LastModification())},
        {u"Hidden"_s, text(archive.Hidden())},
        {u"IsShortCut"_s, Vb::CStr(isShortCut)},
    };
}

ItemPropRows RuleItemPropRows(const DvResult<DvRule>& rule)
{
    // Reads one member through the given function. Both a rule that failed to load and a member
    // that failed to read end as an empty text, so the row list below needs no checks of its own.
    const auto as = [&](auto read) -> QString {
        if (!rule)
            return {};
        const auto value = read(*rule);
        return value ? VariantText(QVariant::fromValue(*value)) : QString();
    };
    // These three are filled separately because they are not formatted by as(): each has its own
    // conversion, and they stay empty if the read fails.
    QString forwardAs;
    QString lastUsed;
    QString conditionCount;
    if (rule) {
        if (const auto v = rule->ForwardAs())
            forwardAs = GetMsgTypeName(*v);
        if (const auto v = rule->LastUsed())
            lastUsed = FormatDateText(*v);
    }
    // The rule's error is passed on, so everything below tests only conditions. A list that cannot
    // be read leaves the count text empty, whereas an empty list shows "0".
    const auto conditions = rule ? rule->Conditions() : DvResult<DvConditions>(std::unexpected(rule.error()));
    const int count = conditions ? conditions->Count().value_or(0) : 0;
    if (conditions)
        conditionCount = QString::number(count);

    ItemPropRows rows{
        {u"Name"_s, as([](const DvRule& r) { return r.Name(); })},
        {u"AutoReply"_s, as([](const DvRule& r) { return r.AutoReply(); })},
        {u"DeleteMessage"_s, as([](const DvRule& r) { return r.DeleteMessage(); })},
        {u"Forward"_s, as([](const DvRule& r) { return r.Forward(); })},
        {u"ForwardAs"_s, forwardAs},
        {u"Enabled"_s, as([](const DvRule& r) { return r.Enabled(); })},
        {u"ExcludeAttachments"_s, as([](const DvRule& r) { return r.ExcludeAttachments(); })},
        {u"IncludeAfter"_s, as([](const DvRule& r) { return r.IncludeAfter(); })},
        {u"IncludeBefore"_s, as([](const DvRule& r) { return r.IncludeBefore(); })},
        {u"LastUsed"_s, lastUsed},
        {u"Miscellaneous"_s, as([](const DvRule& r) { return r.Miscellaneous(); })},
        {u"NewMessage"_s, as([](const DvRule& r) { return r.NewMessage(); })},
        {u"OnlySubject"_s, as([](const DvRule& r) { return r.OnlySubject(); })},
        {u"ReplacedSender"_s, as([](const DvRule& r) { return r.ReplacedSender(); })},
        {u"RouteAlways"_s, as([](const DvRule& r) { return r.RouteAlways(); })},
        {u"RouteAsCopy"_s, as([](const DvRule& r) { return r.RouteAsCopy(); })},
        {u"RouteOnlySubject"_s, as([](const DvRule& r) { return r.RouteOnlySubject(); })},
        {u"Symbol"_s, as([](const DvRule& r) { return r.Symbol(); })},
        {u"UsedCount"_s, as([](const DvRule& r) { return r.UsedCount(); })},
        {u"ValidFrom"_s, as([](const DvRule& r) { return r.ValidFrom(); })},
        {u"ValidUntil"_s, as([](const DvRule& r) { return r.ValidUntil(); })},
        {u"Conditions.Count"_s, conditionCount},
    };
    // count is above 0 only when conditions holds a value, which is what permits the dereference
    // in the loop.
    for (int i = 0; i < count; ++i) {
        const RuleConditionPieces p = ReadRuleCondition(*conditions, i, RuleTimeForm::PlainMinutes);
        rows.append({u"Conditions.Item(%1)"_s.arg(i), p.label + u' ' + p.op + u' ' + p.value + u' ' + p.combine});
    }
    // The first destination decides the form: if it and its path can be read, the destinations are
    // listed one by one, otherwise a single "Not defined" row stands in. Later destinations that
    // fail still get a row, "Destination(1)" with " []".
    const auto first = rule ? rule->Destinations(0) : DvResult<DvArchive>(std::unexpected(rule.error()));
    if (first && first->FullPath()) {
        const int n = rule->DestinationCount().value_or(0);
        for (int j = 0; j < n; ++j) {
            const auto d = rule->Destinations(j);
            const QString path = d ? d->FullPath().value_or(QString()) : QString();
            const QString id = d ? d->id().value_or(QString()) : QString();
            rows.append({u"Destination(%1)"_s.arg(j), path + u" ["_s + id + u']'});
        }
    } else {
        rows.append({u"Destinations"_s, u"Not defined"_s});
    }
    return rows;
}

void SortItemPropRows(ItemPropRows& rows)
{
    // Names are compared as text, so "Conditions.Item(10)" comes before "Conditions.Item(2)". The
    // stable sort keeps rows of equal name in the order they were read.
    std::stable_sort(rows.begin(), rows.end(), [](const ItemPropRow& a, const ItemPropRow& b) {
        return a.name.compare(b.name, Qt::CaseInsensitive) < 0;
    });
}

QString ItemPropSaveValue(const QString& value)
{
    QString v = value;
    // The pair goes first; otherwise the two single replacements would turn one line break into
    // two blanks. The length is measured only after all replacements.
    v.replace(u"\r\n"_s, u" "_s);
    v.replace(u'\r', u' ');
    v.replace(u'\n', u' ');
    v.replace(QChar(12), u' ');
    // Cut at 60, keep 64: a value of 61 to 64 characters stays whole and gains "...".
    if (v.size() > 60)
        v = v.left(64) + u"..."_s;
    return v;
}

QString ItemPropFileText(const QString& caption, const ItemPropRows& rows)
{
    QString text = caption + u"\r\n\r\n"_s;
    // Only the values are shortened and cleared of breaks; the names are written as they are, in
    // the order of the rows.
    for (const ItemPropRow& row : rows)
        text += row.name + u" = "_s + ItemPropSaveValue(row.value) + u"\r\n"_s;
    return text;
}

std::optional<ItemPropContent> ReadItemPropContent(const AppContext& ctx, const ItemPropEntry& entry,
                                                   const DvArchive& paneArchive, const SendStatusTable& sendStatus)
{
    ItemPropContent content;
    // Drops the first character of the tag and reads the rest as a decimal number, 0 if it is not
    // one. Messages use it as record number and rules as index; archives use the whole tag.
    const qint64 number = entry.tag.mid(1).toLongLong();
    switch (entry.kind) {
    case PaneEntry::MessageEntry: {
        content.caption = u"Eigenschaften von \""_s + entry.caption + u'"';
        content.recordNumber = number;
        // If the message cannot be opened, the content is still returned with caption and record
        // number, but with a default item and no rows.
        if (auto item = paneArchive.OpenItem(number, 34)) {
            content.item = *item;
            content.rows = MessageItemPropRows(ctx.session.DvSession, *item, sendStatus);
        }
        break;
    }
    case PaneEntry::ArchiveEntry: {
        // Tested before anything is loaded, so a refusal leaves the main window usable.
        if (!LacksRightBit200(ctx.session))
            return std::nullopt;
        content.caption = u"Eigenschaften von Archiv \""_s + entry.caption + u'"';
        const auto archive = ctx.session.DvSession.GetArchive(entry.tag);
        // An archive that cannot be fetched is replaced by a default one, so its fixed rows still
        // appear. The caption replaces the display name only for link entries.
        content.rows = ArchiveItemPropRows(archive ? *archive : DvArchive(),
                                           entry.link ? std::optional<QString>(entry.caption) : std::nullopt,
                                           entry.link, ctx.settings.DisplayArcSize);
        break;
    }
    case PaneEntry::RoutingEntry: {
        if (!LacksRightBit2000(ctx.session))
            return std::nullopt;
        const auto rules = paneArchive.Rules();
        // A rule list that cannot be read hands its error on as a failed rule, which
        // RuleItemPropRows() turns into its fixed rows.
        content.rows =
            RuleItemPropRows(rules ? rules->Item(int(number)) : DvResult<DvRule>(std::unexpected(rules.error())));
        break;
    }
    default: return std::nullopt;
    }
    SortItemPropRows(content.rows);
    return content;
}
