// What teaching one spot changes in the spots beside it. After a Save: the other two corners of a
// tray (on a question), the cells of a tube or tape from its first cell (a tube or tape out asks for
// the distance between cells), the sockets of every programmer site from the first socket of the
// first site (on a question). After an Auto Height: the probed z copied to the spot's siblings by
// the kind of its medium. Every spot changed raises its position change.
//
// GUI thread only: it asks questions and opens the distance dialog modally.
#pragma once

#include "ui/window/prompter.h"
#include "ui/window/renderer.h"

#include <memory>

class CSlot;
class CZio;
class CZuDevice;

// set_org, then the position change (a socket's set_org announces nothing).
void teach_spot(CSlot& spot, double x, double y, double z);

// The spot has just been stored at the head's (x, y); (old_x, old_y) is where it was before.
void recalculate_siblings(window_system& windows, renderer& shown, prompter& boxes, const std::shared_ptr<CSlot>& spot,
                          double x, double y, double old_x, double old_y);

// The spot of the owner has just been probed and stored with its new z.
void copy_height_to_siblings(prompter& boxes, CZio& owner, CSlot& spot);

// The four sockets S1 to S4 around the site's point, each with its own z; nothing unless the site
// has all four.
void layout_site_s4(CZuDevice& site, double x, double y);
// Socket S1 at the site's point with its own z, when the site has it.
void layout_site_s1(CZuDevice& site, double x, double y);
