#pragma once

// The file layer: the one door through which the program reads and writes files, by concept.
// Everything written in the server tree goes through the safe writer; reads there go through a
// TreeRoot or the plain reads, which never block on a device or FIFO.
#include "platform/fs/deferredsync.h"
#include "platform/fs/faultseam.h"
#include "platform/fs/filechanges.h"
#include "platform/fs/fileiobase.h"
#include "platform/fs/fileread.h"
#include "platform/fs/filesig.h"
#include "platform/fs/filewrite.h"
#include "platform/fs/folderlock.h"
#include "platform/fs/safewriter.h"
