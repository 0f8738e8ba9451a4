/*
 * Builds a page by scanning template text for the variable prefix, taking the name up to the next
 * percent sign and looking it up in a hash made from the name table. That table, indexed by the
 * enum, also serves the way back from variable to text.
 */
#include "mailarchive/mailarcvariables.h"

#include <QHash>

using namespace Qt::StringLiterals;

namespace {

constexpr QStringView kPrefix = u"%ARCMOX_";

// As DesignVar, without the percent signs.
constexpr const char16_t* kNames[] = {
    u"ARCMOX_TITLE",    u"ARCMOX_SUBJECT",   u"ARCMOX_FROM",       u"ARCMOX_TO",         u"ARCMOX_TIME",
    u"ARCMOX_ARCDATE",  u"ARCMOX_COPYRIGHT", u"ARCMOX_COMMENT",    u"ARCMOX_CONTENT",    u"ARCMOX_MSGCOMMENT",
    u"ARCMOX_EML",      u"ARCMOX_ATTLINKS",  u"ARCMOX_FAX",        u"ARCMOX_VOICE",      u"ARCMOX_NAVLINKS",
    u"ARCMOX_THREAD",   u"ARCMOX_PREVDATE",  u"ARCMOX_NEXTDATE",   u"ARCMOX_PREVTHREAD", u"ARCMOX_NEXTTHREAD",
    u"ARCMOX_IDXBACK",  u"ARCMOX_IDXFOLDER", u"ARCMOX_IDXARCDATE", u"ARCMOX_SEARCHLINK", u"ARCMOX_IDXPAGES",
    u"ARCMOX_IDXLINKS",
};
// Catches a missing or surplus name, but not two in the wrong order: the table must follow the
// enum by hand.
static_assert(std::size(kNames) == size_t(kDesignVarCount));

const QHash<QString, DesignVar>& byName()
{
    static const QHash<QString, DesignVar> names = [] {
        QHash<QString, DesignVar> h;
        for (int i = 0; i < kDesignVarCount; ++i)
            h.insert(QString::fromUtf16(kNames[i]), DesignVar(i));
        return h;
    }();
    return names;
}

} // namespace

QString DesignVariableText(DesignVar v) { return u'%' + QString::fromUtf16(kNames[size_t(v)]) + u'%'; }

std::optional<DesignVar> DesignVariableNamed(QStringView name)
{
    const auto it = byName().constFind(name.toString());
    if (it == byName().constEnd())
        return std::nullopt;
    return *it;
}

QString DesignValues::fill(QStringView text) const
{
    QString out;
    out.reserve(text.size());
    // Everything before this position is already in the output; variables left standing are copied
    // with the next stretch.
    qsizetype done = 0;
    qsizetype at = text.indexOf(kPrefix);
    while (at >= 0) {
        // For "%ARCMOX_TO%" at 0 the closing sign is at 10, so the name is the 9 characters from
        // 1.
        const qsizetype end = text.indexOf(u'%', at + 1);
        if (end < 0)
            break;
        const auto v = DesignVariableNamed(text.sliced(at + 1, end - at - 1));
        // A value set to an empty string still counts and removes the variable from the page.
        const std::optional<QString>* value = v ? &m_values[size_t(*v)] : nullptr;
        if (!value || !*value) {
            // Not ours, or not filled here: the text stays; its closing sign may open the next variable.
            at = text.indexOf(kPrefix, at + 1);
            continue;
        }
        out += text.sliced(done, at - done);
        out += **value;
        done = end + 1;
        at = text.indexOf(kPrefix, done);
    }
    out += text.sliced(done);
    return out;
}
