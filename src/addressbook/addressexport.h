#pragma once

#include <QString>

#include <functional>

// Writes the address cards of an archive, and on request of its sub-archives, into address files:
// CSV, the workbook sheet "Adressen", the GroupWise .nab file or one vCard per card.

struct AppContext;
class DvArchive;

/** Export formats as the export dialog numbers them. */
namespace AddrExportFormat {
enum : int
{
    Csv = 1,
    Workbook = 2,
    GroupWise = 3,
    VCard = 4,
};
}

/** Log text of a sub-archive link that leads back into the walk's own path. */
inline constexpr QStringView AddrExportLinkCycle = u"Verknüpfung führt in den eigenen Pfad und wird nicht exportiert";

/** Test seams of the export; empty members do nothing. */
struct AddrExportHooks
{
    /** Runs after an archive's card list is made, before its cards are fetched again and written. */
    std::function<void(const QString& archiveId)> afterListing;
};

/**
 * Exports the archive with this key into the format's folder setting. With `ClearErrorLog` on the
 * log is emptied once, before the walk, so failures of every archive stay in it.
 */
void ExportAddressBooks(AppContext& ctx, const QString& key, int format, bool overwrite, bool withSubArchives,
                        const AddrExportHooks& hooks = {});

/**
 * Exports the cards of one archive below `folder`; returns the folder the archive used (with a trailing
 * separator), or "" when its own folder could not be made (then nothing was written).
 */
QString ExportAddressArchive(AppContext& ctx, const QString& key, const QString& folder, int format, bool overwrite,
                             bool withSubArchives, const AddrExportHooks& hooks = {}, const DvArchive* taken = nullptr);

/** Adds the archive's address cards to ReportProfile.Messages and 1 to ReportProfile.Archives. */
void CountAddressEntries(AppContext& ctx, const QString& key);

/** The export's target folder of a format: its folder setting with a trailing separator. */
QString AddrExportFolder(const AppContext& ctx, int format);
