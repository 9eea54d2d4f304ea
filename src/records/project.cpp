#include "records/project.h"

boost::signals2::signal<void()> sig_project_changed;

void project_open() {}
