#pragma once

#include <QString>

class DvArchive;

/**
 * The data-file path (without ".001") of the message whose list tag is "R" + record number in
 * archive; empty when there is no such message, the tag is no record number or the field is empty.
 */
QString GetEntryFilePath(const DvArchive& archive, const QString& tag);

/**
 * The NetWare form SERVER\VOLUME:DIR of a UNC folder path; a drive path first gets the share of
 * the file pane's drive (shareName) in place of its drive. Native paths have neither form and stay.
 */
QString GetNetWarePath(const QString& path, const QString& shareName);
