/*
 * Defines parcel_id_init with an empty body, so calls change no state.
 */
#include "Parcel.h"

void parcel_id_init() {}
