#pragma once

class VbListView;

/**
 * Switches the sub-item pictures of a list on or off; with show it then sets the picture of
 * sub-item subItem of item (1-based) to image (a position in the list's small icons).
 */
void SetListSubItemImage(VbListView& view, int item, int subItem, int image, bool show);
