// The vision targets of the machine: created and reloaded by the machine initialisation, released
// when the machine is uninitialised.
// Filled by the vision targets; until then the entry points do nothing.
#pragma once

void bnw_visiton_init();
void bnw_visiton_reload();
void visiton_clear();
