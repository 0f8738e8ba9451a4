/*
 * Switches a list model's sub-item pictures, and sets one only when switching them on.
 */
#include "common/widgets/listsubitem.h"

#include "platform/ui/widgets/vblistview.h"

void SetListSubItemImage(VbListView& view, int item, int subItem, int image, bool show)
{
    VbListModel& m = *view.listModel();
    m.setSubItemImagesShown(show);
    if (show)
        m.setSubItemIcon(item, subItem, image);
}
