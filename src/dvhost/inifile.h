#pragma once

#include "platform/core/dverror.h"
#include "platform/fs/fileread.h"

#include <QList>
#include <QPair>
#include <QString>

/**
 * @brief Our UTF-8 INI files (server directory, users, site): ordered sections and keys.
 *
 * Sections and keys compare without regard to case; order is kept as in the file.
 */
class IniFile
{
public:
    struct Section
    {
        QString name;
        QList<QPair<QString, QString>> values;
    };

    [[nodiscard]] static DvResult<IniFile> load(const QString& path);
    /** load within root: never through a link, only a regular file (FileIo::TreeRoot). */
    [[nodiscard]] static DvResult<IniFile> load(const FileIo::TreeRoot& root, const QString& path);
    static IniFile parse(const QString& text);
    QString toText() const;
    [[nodiscard]] DvResult<void> save(const QString& path) const;

    const QList<Section>& sections() const { return m_sections; }
    const Section* section(const QString& name) const;
    QString value(const QString& section, const QString& key, const QString& def = {}) const;
    void setValue(const QString& section, const QString& key, const QString& value);
    static QString get(const Section& s, const QString& key, const QString& def = {});

private:
    QList<Section> m_sections;
};
