#pragma once

#include <QString>
#include <array>
#include <functional>
#include <optional>
#include <span>

class DvServer;

/** One picture of an image list: its key and the picture it is drawn from. */
struct PictureEntry
{
    const char16_t* key;
    const char16_t* picture;
};

/**
 * @brief The fixed contents of the four image lists, in their order.
 *
 * The pane filling addresses the archive, message and rule pictures by position, so the
 * order is part of the contract; the markers below name the positions it computes from.
 */
namespace PictureTable {

std::span<const PictureEntry> ToolBarIcons();         ///< imlToolBarIcons, 32
std::span<const PictureEntry> MOXSmallArchiveIcons(); ///< 66 fixed pictures
std::span<const PictureEntry> FSSmallIcons();         ///< 4
std::span<const PictureEntry> ColIcons();             ///< ArrowUp, ArrowDown, ArrowNo

/** Every picture name the window needs, once each. */
QStringList AllPictureNames();

constexpr int ArchiveIconBase = 5;
constexpr int ItemIconBase = 36;
constexpr int RuleEnabledIcon = 57;
constexpr int RuleDisabledIcon = 58;
constexpr int RuleModeIconBase = 59;
constexpr int LastFixedIcon = 66;
constexpr int LinkArchiveIcon = 28;

} // namespace PictureTable

/**
 * @brief The identifiers of the session's system archives, upper case, for the archive pictures.
 *
 * Entries 0 to 26 hold the archives of the type codes 0 … 12 and 100 … 113 (empty where the
 * server has none); 27 to 29 hold the prefixes of the root's resource/project and the user's
 * system/news and system/spam folders.
 */
class SystemArchiveTable
{
public:
    static constexpr int ResourceProjectIndex = 27;
    static constexpr int SystemNewsIndex = 28;
    static constexpr int SystemSpamIndex = 29;
    static constexpr int kEntries = 30;

    /** The archive identifier of a type code, or nothing when the server has no such archive. */
    using ArchiveIdOfType = std::function<std::optional<QString>(int typeCode)>;

    void Init(const ArchiveIdOfType& lookup);
    void Init(const DvServer& session);

    const QString& entry(int p) const { return m_entries[size_t(p)]; }

    /** The archive's class; its picture is ArchiveIconBase + class. Links take their picture directly. */
    int classify(const QString& archiveId, bool hasAccessIni) const;

    static int typeCodeAt(int p) { return p <= 12 ? p : 87 + p; }

private:
    std::array<QString, kEntries> m_entries;
};
