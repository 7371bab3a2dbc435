/*
 * Fills in a page of plain text that asks for one manual step.
 */
#include "window/pages/MountPagePage.h"

MountPagePage::MountPagePage()
{
    title = "Mount Driver DMG";
    text = "Next, you must mount the driver installer disk image file named '003_Family_11.1.5.dmg.' "
           "Double-click the driver installer file to mount it.";
}
