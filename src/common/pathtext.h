#pragma once

#include <QDateTime>
#include <QString>
#include <QStringView>
#include <QVariant>

#include <functional>

// Small, stateless helpers through which the whole program treats paths, names,
// sizes, dates and check-box values one way. None of them fails: where a step
// cannot be carried out, the documented fallback result is returned.
//
// Paths are native ("/"). The NetWare and UNC forms ('SRV\VOL:DIR', '\\SRV\SHARE')
// only ever appear as texts and are left to NormalizeUncPath.

/** Appends "/" unless the path already ends with it; "" gives "/". */
QString AddBackslash(const QString& path);
/** Removes one trailing "/"; the root "/" stays a path. */
QString RemoveBackslash(const QString& path);
/** Plain text helpers with "/": AddSlash("") is "/", RemoveSlash("/") is "". */
QString AddSlash(const QString& path);
QString RemoveSlash(const QString& path);

/** Parent folder with a trailing "/": '/a/b/' and '/a/b' give '/a/', '/a' gives '/', '/' stays. */
QString GetParentPath(const QString& path);

/** 'SRV\VOL:DIR' → '\\SRV\VOL\DIR'; native, drive and UNC texts and plain names unchanged. */
QString NormalizeUncPath(const QString& path);

/**
 * True when path is neither folder nor below it. Native paths are compared once resolved
 * (RealPath::place); other forms by components after NormalizeUncPath, with "/" and "\" as
 * separators. Case and trailing separators are ignored. When either side is empty or cannot be
 * resolved the answer is False (treated as inside), so a guard built on it refuses rather than
 * copies into itself.
 */
bool IsOutsidePath(const QString& folder, const QString& path);

/**
 * True when path continues base with a separator (case-blind); False when they are
 * equal or path merely begins with base's text (a sibling 'x/yz' of 'x/y');
 * defaultResult when path does not begin with base at all. always gives True.
 * Native paths are compared once resolved (RealPath::place): a record's "<x>/../y" or a link
 * in the tree lies where it leads; one that cannot be resolved is never below.
 */
bool IsBelowPath(const QString& path, const QString& base, bool defaultResult, bool always);

/**
 * The key form of a folder for archive lookups: the lower-cased head of dorvanRoot
 * before "dorvan", then "DORVAN", then the lower-cased path after its first "dorvan".
 * "" when the path holds no "dorvan". Never a path to open.
 */
QString NormalizeDorvanPath(const QString& path, const QString& dorvanRoot);

/** Dotted wildcard match ("*", "?"), case-blind, part by part; only the first two parts are compared. */
bool MatchFileNamePattern(const QString& name, const QString& pattern);

/**
 * Removes the first hidden segment "#…#" of an archive name (at the start or after a
 * separator). Unless always is set, displayHiddenChar (the user setting) leaves the name as it is.
 */
QString StripHashSegment(const QString& name, bool always, bool displayHiddenChar);

/** The size format used when a caller gives none. */
inline constexpr QStringView DefaultSizeFormat = u"#,#0.000";

/** "1,177 MB" style: GB, MB, KB from 1024 on (inclusive), plain bytes below. Empty format = DefaultSizeFormat. */
QString FormatByteSize(double size, QStringView format = {});

/** General German date text; "" for 01.01.1970 00:00:00, the store's "not set". */
QString FormatDateText(const QDateTime& value);

/** 0 "Fax", 2 "EMail", 3 "DMail", 4 "VoiceMail", 7 "SMS"; other types as their number. */
QString GetMsgTypeName(qint32 msgType);

/** Eight upper-case hex digits of the 32-bit two's complement. */
QString FormatHexId(qint32 value);

/**
 * Colours are 0x00BBGGRR. A value whose top byte is 0x80 names a system colour by its
 * low 24 bits and becomes that colour from systemColor; any other value comes back as it is.
 * The windows pass the palette lookup (see common/widgets/syscolors.h).
 */
quint32 TranslateColor(quint32 value, const std::function<quint32(quint32 index)>& systemColor);

inline int BoolToCheck(bool value) { return value ? 1 : 0; }
/** A grayed box (2) reads as false. */
inline bool CheckToBool(int checkValue) { return checkValue == 1; }

/** A value as text the German way: numbers "1,5", dates "05.03.2004 14:07:09", "Wahr"/"Falsch"; empty as "". */
QString VariantText(const QVariant& value);
