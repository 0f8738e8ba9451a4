#include "platform/core/chandles.h"

#include <glib-object.h>

// unique_ptr calls these only for a held object, never for nullptr.

void GObjectUnref::operator()(void* object) const { g_object_unref(object); }

void GFree::operator()(void* memory) const { g_free(memory); }

void GDateTimeUnref::operator()(GDateTime* dateTime) const { g_date_time_unref(dateTime); }

void GTimeZoneUnref::operator()(GTimeZone* zone) const { g_time_zone_unref(zone); }
