#pragma once

#include "common/appcontext.h"
#include "dvhost/dvconstants.h"
#include "properties/itemproprows.h"
#include "properties/propertyrow.h"
#include "properties/sendstatustable.h"

#include <QFile>
#include <QFileInfo>
#include <ostream>
#include <utility>

#include "../dvhost/fixture.h"

inline void PrintTo(const PropertyRow& r, std::ostream* os)
{
    *os << '{' << r.caption.toStdString() << " | " << r.values[0].toStdString() << " | " << r.values[1].toStdString()
        << " | " << r.values[2].toStdString() << (r.header ? " | header" : "") << '}';
}

/** A demo server, a session on it as administrator and an empty archive "Props" below common. */
struct PropsFixture : DemoFixture
{
    void SetUp() override
    {
        DemoFixture::SetUp();
        ctx.session.DvSession = srv;
        ctx.session.UserRights = DvUserRight::Admin;
        ctx.settings.DvItemFilter = qint32(DvFilter::All);
        sendStatus.InitSendStatusTable();
        auto made = archive(common()).CreateSubArchive(QStringLiteral("Props"));
        ASSERT_OK(made);
        box = *made;
    }

    using Fields = std::initializer_list<std::pair<quint32, DvValue>>;

    /** A saved entry of the kind with the fields and attachment files (name, size in bytes). */
    DvItem save(const DvArchive& in, int kind, Fields fields, QList<std::pair<QString, qint64>> attachments = {})
    {
        auto item = in.NewItem(kind);
        EXPECT_TRUE(item.has_value());
        if (!item)
            return {};
        for (const auto& [id, value] : fields)
            EXPECT_TRUE(item->SetField(id, value).has_value()) << std::hex << id;
        for (const auto& [name, size] : attachments) {
            const QString path = m_tmp.filePath(name);
            QFile f(path);
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            f.resize(size);
            f.close();
            EXPECT_TRUE(item->Attachments()->Add(path, QString()).has_value());
        }
        EXPECT_TRUE(item->Save().has_value());
        return *item;
    }
    DvItem save(int kind, Fields fields, QList<std::pair<QString, qint64>> attachments = {})
    {
        return save(box, kind, fields, std::move(attachments));
    }

    /**
     * A linked entry in box whose data lies in a fresh archive "Quelle", where the source's files
     * total bytes. Box holds an entry of the source's number first: its files are named alike.
     */
    std::pair<DvItem, DvArchive> linkedEntry(qint64 bytes)
    {
        auto other = archive(common()).CreateSubArchive(QStringLiteral("Quelle"));
        EXPECT_TRUE(other.has_value());
        if (!other)
            return {};
        const DvItem source = save(*other, DvKind::EMail, {});
        const DvItem alike = save(box, DvKind::EMail, {}, {{QStringLiteral("gross.bin"), 5000}});
        EXPECT_EQ(alike.RecordNumber(), source.RecordNumber());
        // Filled up to the size wanted by a file named like the source's.
        const QString base = source.Field(DvFld::FldFilePath).value_or(DvValue()).toText();
        QFile filler(base + QStringLiteral(".$99"));
        EXPECT_TRUE(filler.open(QIODevice::WriteOnly));
        filler.resize(bytes - QFileInfo(base + QStringLiteral(".001")).size());
        filler.close();
        auto linked = source.LinkTo(box);
        EXPECT_TRUE(linked.has_value());
        return {linked.value_or(DvItem()), *other};
    }

    static DvTable table(QList<QStringList> rows) { return {2, std::move(rows)}; }

    static QString valueOf(const ItemPropRows& rows, const QString& name)
    {
        for (const ItemPropRow& r : rows)
            if (r.name == name)
                return r.value;
        return QStringLiteral("<none>");
    }
    static QStringList captions(const PropertyRows& rows)
    {
        QStringList out;
        for (const PropertyRow& r : rows)
            out << r.caption;
        return out;
    }
    /** The first row with the caption, after skip rows of it. */
    static PropertyRow rowOf(const PropertyRows& rows, const QString& caption, int skip = 0)
    {
        for (const PropertyRow& r : rows)
            if (r.caption == caption && skip-- == 0)
                return r;
        return {QStringLiteral("<none>"), {}, false, {}};
    }

    AppContext ctx;
    SendStatusTable sendStatus;
    DvArchive box;
};
