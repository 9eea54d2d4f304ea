// The parts and their trail in table parcel; parcel_id_init sets the next parcel id once the
// session database is open.
// Parcels are not built into this program yet: the entry point does nothing.
#pragma once

void parcel_id_init();
