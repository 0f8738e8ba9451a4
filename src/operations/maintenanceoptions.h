#pragma once

#include <QDateTime>
#include <QString>
#include <QtGlobal>

#include <array>

// The dialog variables of the archive maintenance (bulk change, cleaning, archive structure), held
// by the context (AppContext::options); InitDefaultOptions gives them their start values.

/** Archive maintenance. The archive-structure switches are 16-bit numbers, True being -1. */
struct MaintenanceOptions
{
    bool ChOnlyUnknown = true;
    bool ChSubArcs = false;
    qint16 ChViewed = 0;   ///< 0 unchanged, 1 read, 2 unread
    qint16 ChPriority = 0; ///< 0 unchanged, 1 high, 2 normal, 3 low
    QString ChOwnerName;   ///< empty: the owner stays
    QString ChOwnerId;
    QString ChCreatorName; ///< empty: the creator stays
    QString ChCreatorId;
    QDateTime ChStatusTime; ///< null: the time stays

    // The cleaning filter; kept for the run only. Null dates, false, empty: the criterion is off.
    QDateTime CleanStartDate;
    QDateTime CleanEndDate;
    bool CleanViewed = false;
    bool CleanUnviewed = false;
    bool CleanErrors = false;
    bool CleanSubArcs = false;
    QString CleanFrom;
    QString CleanTo;
    QString CleanRout;
    QString CleanSubject;
    QString CleanContent;
    std::array<qint16, 8> CleanAndOr{}; ///< CleanAndOr1 … CleanAndOr8: 0 Und, 1 Oder, 2 Und nicht, 3 Oder nicht
    qint16 ArcTreeExpRelPath = -1;
    qint16 ArcTreeExpRoot = 0;
    qint16 ArcTreeExpFieldNames = -1;
    bool ArcTreeImpSaveOrgDir = true;
    bool CreateArcReplaceFiles = false;
};
