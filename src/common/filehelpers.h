#pragma once

#include <QString>

struct Settings;
struct WorkerParts;
struct SettingsRuntimeDefaults;
class UiPort;

// The program's small layer over the shell and the file system. Boxes and pickers go through
// the UiPort the caller hands over; without one (null) the helpers behave as after Cancel.

/** A folder picker; "" on Cancel. */
QString BrowseForFolder(UiPort* ui, const QString& title, const QString& startFolder);
/** True when the folder exists or was created after the user agreed, level by level. */
bool EnsureFolderExists(UiPort* ui, const QString& folder);
/** The defaults of a mail archive's copyright line and comment: "MOX Desk 1.52 © …" and "". */
void BuildVersionText(SettingsRuntimeDefaults& defaults);
/** A folder below the network root (setting NetworkRoot); "" on Cancel. */
QString BrowseNetwork(UiPort* ui, const Settings& settings);
/** Starts the System Information program the machine settings name, else says it is not available. */
void StartSysInfo(UiPort* ui);

struct KeyValue
{
    bool found = false;
    QString value;
};
/** A string value of the machine settings ("HKEY_LOCAL_MACHINE"); only string values are asked for. */
KeyValue GetKeyValue(const QString& keyPath, const QString& valueName);

/** A shell folder by CSIDL number (5: the documents folder); "" when unknown. */
QString GetSpecialFolderPath(int csidl, bool create);

/**
 * Deletes a tree under the option FSDeleteDirs (deleteDirs): off, every file and no folder; on with
 * deleteFolder, the folder itself (a refused one is logged and, outside a batch run, asked about;
 * Cancel sets the cancel flag); on without it, the sub-folders and then the remaining files. Links
 * are removed as links; nothing outside the tree is touched.
 */
void DeleteFolderTree(WorkerParts parts, const QString& folder, bool deleteFolder, bool deleteDirs);
/** Deletes the files of a tree, read-only ones too, and keeps its folders; stops on cancel. */
void DeleteFilesInTree(const QString& folder);

/** Opens a document or address with its application, else the Open-With chooser of ui; silent on failure. */
void ShellOpenFile(UiPort* ui, const QString& document);
