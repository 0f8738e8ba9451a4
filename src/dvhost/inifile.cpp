/*
 * Turns INI text into an ordered list of sections with key/value pairs and back. Both load
 * variants read the whole file and go through parsed() to parse(); lookups and setValue work on
 * the copy in memory, and a change reaches the disk only with save. Comment lines are not kept, so
 * a load followed by a save drops them.
 */
#include "dvhost/inifile.h"

#include "dvhost/store.h"
#include "platform/fs/fileio.h"

IniFile IniFile::parse(const QString& text)
{
    IniFile ini;
    Section* cur = nullptr;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (QString line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        const QString t = line.trimmed();
        // Only whole lines count as comments; a semicolon after a value stays part of that value.
        if (t.isEmpty() || t.startsWith(QLatin1Char(';')) || t.startsWith(QLatin1Char('#')))
            continue;
        if (t.startsWith(QLatin1Char('[')) && t.endsWith(QLatin1Char(']'))) {
            ini.m_sections.append(Section{t.mid(1, t.size() - 2).trimmed(), {}});
            // Taken anew after each append, since growing the list can move the sections.
            cur = &ini.m_sections.last();
            continue;
        }
        // The first equals sign splits: "a=b=c" gives key "a" and value "b=c". Lines without one,
        // or ahead of the first section header, are dropped.
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq < 0 || !cur)
            continue;
        cur->values.append({line.left(eq).trimmed(), line.mid(eq + 1).trimmed()});
    }
    return ini;
}

namespace {
DvResult<IniFile> parsed(const QString& path, const DvResult<std::optional<QByteArray>>& data)
{
    if (!data)
        return std::unexpected(data.error());
    // A missing file arrives as an empty optional, not as an error, and becomes ReadFailed here;
    // an existing but empty file parses to no sections.
    if (!*data)
        return fail(DvErr::ReadFailed, QStringLiteral("Lesefehler: %1 (%2)").arg(path, QStringLiteral("Datei fehlt")));
    return IniFile::parse(QString::fromUtf8(**data));
}
} // namespace

DvResult<IniFile> IniFile::load(const QString& path) { return parsed(path, FileIo::readAll(path)); }

DvResult<IniFile> IniFile::load(const FileIo::TreeRoot& root, const QString& path)
{
    return parsed(path, root.readAll(path));
}

QString IniFile::toText() const
{
    QString out;
    for (const Section& s : m_sections) {
        if (!out.isEmpty())
            out += QLatin1Char('\n');
        out += QLatin1Char('[') + s.name + QStringLiteral("]\n");
        for (const auto& [k, v] : s.values)
            out += k + QLatin1Char('=') + v + QLatin1Char('\n');
    }
    return out;
}

DvResult<void> IniFile::save(const QString& path) const { return StorePaths::writeFile(path, toText().toUtf8()); }

// The result points into m_sections and can dangle once setValue adds a section.
const IniFile::Section* IniFile::section(const QString& name) const
{
    for (const Section& s : m_sections)
        if (s.name.compare(name, Qt::CaseInsensitive) == 0)
            return &s;
    return nullptr;
}

QString IniFile::get(const Section& s, const QString& key, const QString& def)
{
    // A key with an empty value returns that empty value; def stands in only for a missing key.
    for (const auto& [k, v] : s.values)
        if (k.compare(key, Qt::CaseInsensitive) == 0)
            return v;
    return def;
}

QString IniFile::value(const QString& section, const QString& key, const QString& def) const
{
    const Section* s = this->section(section);
    return s ? get(*s, key, def) : def;
}

void IniFile::setValue(const QString& section, const QString& key, const QString& value)
{
    Section* s = nullptr;
    for (Section& x : m_sections)
        if (x.name.compare(section, Qt::CaseInsensitive) == 0)
            s = &x;
    if (!s) {
        m_sections.append(Section{section, {}});
        s = &m_sections.last();
    }
    for (auto& kv : s->values)
        if (kv.first.compare(key, Qt::CaseInsensitive) == 0) {
            kv.second = value;
            return;
        }
    s->values.append({key, value});
}
