#pragma once

// The object API of the server over its archive tree on disk.
#include "dvhost/dvarchive.h"
#include "dvhost/dvbatch.h"
#include "dvhost/dvitem.h"
#include "dvhost/dvmime.h"
#include "dvhost/dvrules.h"
#include "dvhost/dvserver.h"
#include "dvhost/recordfile.h"
