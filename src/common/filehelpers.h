#pragma once

#include <QString>

struct SettingsRuntimeDefaults;

// The program's small layer over the shell and the file system. Boxes and pickers go through
// the current context's ui; without one the helpers behave as after Cancel.

/** A folder picker; "" on Cancel. */
QString BrowseForFolder(const QString& title, const QString& startFolder);
/** True when the folder exists or was created after the user agreed, level by level. */
bool EnsureFolderExists(const QString& folder);
/** The defaults of a mail archive's copyright line and comment: "MOX Desk 1.52 © …" and "". */
void BuildVersionText(SettingsRuntimeDefaults& defaults);
/** A folder below the network root (setting NetworkRoot); "" on Cancel. */
QString BrowseNetwork();
/** Starts the System Information program the machine settings name, else says it is not available. */
void StartSysInfo();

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
 * Deletes a tree under the option FSDeleteDirs: off, every file and no folder; on with
 * deleteFolder, the folder itself (a refused one is logged and asked about, Cancel sets the
 * cancel flag); on without it, the sub-folders and then the remaining files. Links are
 * removed as links; nothing outside the tree is touched.
 */
void DeleteFolderTree(const QString& folder, bool deleteFolder);
/** Deletes the files of a tree, read-only ones too, and keeps its folders; stops on cancel. */
void DeleteFilesInTree(const QString& folder);

/** Opens a document or address with its application, else the Open-With chooser; silent on failure. */
void ShellOpenFile(const QString& document);
