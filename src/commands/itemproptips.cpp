/*
 * Picks and supplies the tool-tip texts that explain the fields of a list item. Choose turns the
 * window state and the type digit into a Set, and Texts turns that Set into strings, so a caller
 * runs them in that order. The same digit means different things in the archive panes and in the
 * file view, which is why the pane is settled before the type. Neither function keeps state, and a
 * combination without a set of its own ends as Set::None and an empty list.
 */
#include "commands/itemproptips.h"

using namespace Qt::StringLiterals;

namespace ItemPropTips {

// The inputs before the type decide which digit table applies. With view mode 1 and pane 2, type 2
// gives DirEntry; with view mode 0 and pane 1, the same type gives ArchiveEntry.
Set Choose(int viewMode, int activeView, int routing, int entryType)
{
    // Types 1 and 2 occur with or without rules, while 3 and 4 exclude each other. Choose(0, 1, 1,
    // 4) reaches RoutingEntry, but Choose(0, 1, 1, 3) ends in None.
    const auto archives = [&](bool rules) {
        switch (entryType) {
        case 1: return Set::ControlEntry;
        case 2: return Set::ArchiveEntry;
        case 3: return rules ? Set::None : Set::MessageEntry;
        case 4: return rules ? Set::RoutingEntry : Set::None;
        default: return Set::None;
        }
    };
    if (viewMode == 1) {
        if (activeView == 0)
            return archives(false); // no rule view beside the file view
        if (activeView == 2) {
            switch (entryType) {
            case 1: return Set::DirBackEntry;
            case 2: return Set::DirEntry;
            case 3: return Set::FileEntry;
            default: return Set::None;
            }
        }
        // Pane 1 lands here, since in this mode the right side shows files and counts as pane 2.
        return Set::None;
    }
    // A routing value other than 1 counts as no rules.
    if (viewMode == 0 && (activeView == 0 || activeView == 1))
        return archives(routing == 1);
    return Set::None;
}

// A text's place in the list decides which field it describes, so each set other than None has to
// return exactly twelve in the same order. The fifth text, for instance, belongs to AP0.
QStringList Texts(Set set)
{
    // There is no default case, so a compiler that checks enum switches can warn when a new Set
    // value has no texts.
    switch (set) {
    case Set::DirBackEntry:
        return {u"RFSView.Tag:\r\nT = EntryType: 1=DirBackEntry\r\n+ I = Index ArrFSList()"_s,
                u"RFSView.Key: Path"_s,
                u"RFSView.Index"_s,
                u"Index for ArrFSList()"_s,
                u"Display: [..]"_s,
                u"Path"_s,
                u"Empty"_s,
                u"Descriptor\r\nT = EntryType: 1=DirBackEntry\r\n+ I = ArrayIndex unsorted"_s,
                u"Empty"_s,
                u"Empty"_s,
                u"Empty"_s,
                u"Empty"_s};
    case Set::DirEntry:
        // The last four strings stand for AP4 to AP7 and hold the list at twelve.
        return {u"RFSView.Tag:\r\nT = EntryType: 2=DirEntry\r\n+ I = Index ArrFSList()"_s,
                u"RFSView.Key: Path"_s,
                u"RFSView.Index"_s,
                u"Index for ArrFSList()"_s,
                u"Display: Directory name"_s,
                u"Date"_s,
                u"Path"_s,
                u"Descriptor\r\nT = EntryType: 2=DirEntry\r\n + I = ArrayIndex  unsorted"_s,
                u""_s,
                u""_s,
                u""_s,
                u""_s};
    case Set::FileEntry:
        return {u"RFSView.Tag:\r\nT = EntryType: 3=FileEntry\r\n+ I = Index ArrFSList()"_s,
                u"RFSView.Key: File Name"_s,
                u"RFSView.Index"_s,
                u"Index for ArrFSList()"_s,
                u"Display: File name"_s,
                u"Date"_s,
                u"Size"_s,
                u"Descriptor\r\nT = EntryType: 3=FileEntry\r\nI = ArrayIndex unsorted"_s,
                u""_s,
                u""_s,
                u""_s,
                u""_s};
    // From this set on, AP3 gives the entry type alone and the index moves to AP7; the three file
    // view sets above name both in AP3.
    case Set::ControlEntry:
        return {u"xMOXView.Tag: .."_s,
                u"xMOXView.Key:\r\nT = EntryType: 1=ControlEntry\r\n+ I = Index ArrxMOXList"_s,
                u"xMOXView.Index"_s,
                u"Index for ArrxMOXList()"_s,
                u"Display: [..]"_s,
                u".."_s,
                u"Empty"_s,
                u"EntryType: 1=ControlEntry"_s,
                u"Empty"_s,
                u"Empty"_s,
                u"Empty"_s,
                u"I + ArrayIndex unsorted"_s};
    case Set::ArchiveEntry:
        return {
            u"xMOXView.Tag: Archive.ID"_s,
            u"xMOXView.Key:\r\nT = EntryType: 2=ArchiveEntry\r\n+ I = Index ArrxMOXList\r\n+ A = Archive\r\nor + S = ShortCut"_s,
            u"xMOXView.Index"_s,
            u"Index for ArrxMOXList()"_s,
            u"Archive.DisplayName"_s,
            u"Archive.ID"_s,
            u"Empty"_s,
            u"EntryType: 2=ArchiveEntry"_s,
            u"Archive Icon"_s,
            u"IsShortCut"_s,
            u"Empty"_s,
            u"I + ArrayIndex unsorted"_s};
    case Set::MessageEntry:
        return {u"xMOXView.Tag: R= RecNo(vID)"_s,
                u"xMOXView.Key:\r\nT = EntryType: 3=MessageEntry\r\n+ I = Index ArrxMOXList"_s,
                u"xMOXView.Index"_s,
                u"Index for ArrxMOXList()"_s,
                u"Subject"_s,
                u"R = RecNo(vID)"_s,
                u"StatusTime"_s,
                u"EntryType: 3=MessageEntry"_s,
                u"From"_s,
                u"To"_s,
                u"AttachmentList or LinkDestination (DvLinkItem)"_s,
                u"T = ItemType + I = ArrayIndex unsorted"_s};
    case Set::RoutingEntry:
        return {u"xMOXView.Tag: R= RoutingEntryNumber"_s,
                u"xMOXView.Key:\r\nT = EntryType: 4=RoutingEntry\r\n+ I = Index ArrxMOXList"_s,
                u"xMOXView.Index"_s,
                u"Index for ArrxMOXList()"_s,
                u"Routing Name"_s,
                u"RoutingEntryItemNumber"_s,
                u"Routing Mode"_s,
                u"EntryType: 4=RoutingEntry"_s,
                u"Frist Condition"_s,
                u"First Destination"_s,
                u"1=Routing enabled=1\r\n0=Routing disabled"_s,
                u"T0 + I = ArrayIndex unsorted"_s};
    case Set::None: break;
    }
    return {};
}

} // namespace ItemPropTips
